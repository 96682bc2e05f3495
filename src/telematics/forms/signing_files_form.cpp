/*
 * A confirmation window that shows the two signing work folders from the signing settings, deletes
 * the company's work files from them and reports what was deleted.
 */
#include "telematics/forms/signing_files_form.h"

#include "shell/user_dialogs.h"
#include "telematics/signing_files.h"

namespace veltrano {

SigningFilesDeletionForm::SigningFilesDeletionForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCANCELLA_FILE_FIRMA",
                "Cancella i file della cartella DAFIRMARE e FIRMATI della Firma Digitale"),
      session_(session) {
    FieldSpec toSign;
    toSign.name = "LDAFIRMARE";
    toSign.caption = "DAFIRMARE: ";
    toSign.kind = FieldKind::Display;
    toSign.heading = "Saranno CANCELLATI i file contenuti nelle cartelle: ";
    addField(toSign);
    FieldSpec signedFolder;
    signedFolder.name = "LFIRMATI";
    signedFolder.caption = "FIRMATI: ";
    signedFolder.kind = FieldKind::Display;
    addField(signedFolder);
}

// Fills the labels each time the window opens, so changed settings show at once.
void SigningFilesDeletionForm::onOpen() {
    set("LDAFIRMARE", TrimText(session_.signing.STR1[1]));
    set("LFIRMATI", TrimText(session_.signing.STR1[2]));
}

void SigningFilesDeletionForm::onConfirm() {
    // The company code is trimmed before it selects the files; the count message appears whatever
    // happened, and then the window closes.
    SigningDeletion deleted;
    {
        // The busy cursor's scope ends before the message is shown.
        BusyCursor busy(dialogs());
        // An input/output error ends the deletion without a count; what was
        // deleted stays deleted.
        deleted =
            DeleteSigningWorkFiles(TrimText(session_.company.CODUTE), session_.signing.STR1[1],
                                   session_.signing.STR1[2], session_.folders.work);
    }
    dialogs().inform(SigningDeletionMessage(deleted));
    close();
}

}  // namespace veltrano
