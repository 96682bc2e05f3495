// The words a register window says after a save or a cancellation.
#include <gtest/gtest.h>

#include <string>

#include "core/dates.h"
#include "registers/forms/saved_text.h"
#include "registers/movement.h"

namespace veltrano {
namespace {

// Each case fills a blank movement with a kind, numbers and a fixed date, then compares the whole
// sentence; the past participle agrees with the kind's noun (Cotta salvata, Carico salvato), and
// the modified flag turns it into modificata or modificato.
TEST(SavedText, NamesTheKindNumberDateAndRegister) {
    struct Case {
        const char* extension;
        const char* tipmov;
        int nummov;
        const char* numdoc;
        int numctt;
        bool modified;
        // The expected sentence, which also labels the case in a failure trace.
        const char* said;
    };
    const Case cases[] = {
        // A batch goes by its batch number as typed, padded as stored.
        {"CTT", "C", 9, "4                             ", 0, false,
         "Cotta n. 4 del 13/12/2026 salvata nel registro del mosto 2026"},
        {"CTT", "S", 10, "", 0, true,
         "Lavaggio n. 10 del 13/12/2026 modificato nel registro del mosto 2026"},
        {"MPR", "C", 3, "FT 1", 0, false,
         "Carico di materia prima n. 3 del 13/12/2026 salvato nel registro delle materie prime "
         "2026"},
        {"MPR", "S", 5, "FT 1", 0, true,
         "Scarico di materia prima n. 5 del 13/12/2026 modificato nel registro delle materie "
         "prime 2026"},
        {"CND", "S", 12, "F9", 0, false,
         "Vendita n. 12 del 13/12/2026 salvata nel registro della birra condizionata 2026"},
        // The kinds are case-sensitive: an e-AD transfer and its receipt note.
        {"CND", "E", 13, "ARC1", 0, false,
         "Trasferimento e-AD n. 13 del 13/12/2026 salvato nel registro della birra condizionata "
         "2026"},
        {"CND", "e", 14, "ARC1", 0, false,
         "Nota di ricevimento n. 14 del 13/12/2026 salvata nel registro della birra condizionata "
         "2026"},
        {"CND", "R", 15, "", 0, false,
         "Reso n. 15 del 13/12/2026 salvato nel registro della birra condizionata 2026"},
        // A preventive communication by its annual batch number, not its record's.
        {"PRV", " ", 2, "08:30", 7, false,
         "Comunicazione preventiva n. 7 del 13/12/2026 salvata nell'archivio delle comunicazioni "
         "preventive 2026"},
    };
    for (const Case& c : cases) {
        // Failures inside the loop would otherwise not show which case broke.
        SCOPED_TRACE(c.said);
        MovementRecord r;
        // Starting blank keeps every field not set below equal across cases.
        MovementBlank(r);
        r.TIPMOV = c.tipmov;
        r.NUMMOV = c.nummov;
        r.NUMDOC = c.numdoc;
        // Only the PRV case sets it, and its sentence shows 7 rather than the record number 2.
        r.NUMCTT = c.numctt;
        r.DATMOV = *ParseDate("13/12/2026");
        EXPECT_EQ(SavedMovementText(r, c.extension, c.modified), c.said);
    }
}

// A count of 1 takes the singular (Cancellato, movimento), larger counts the plural; the
// preventive archive reads dall'archivio instead of dal registro.
TEST(SavedText, ACancellationCountsItsMovements) {
    EXPECT_EQ(DeletedMovementsText(1, "CTT", 2026),
              "Cancellato 1 movimento dal registro del mosto 2026");
    EXPECT_EQ(DeletedMovementsText(3, "CND", 2025),
              "Cancellati 3 movimenti dal registro della birra condizionata 2025");
    EXPECT_EQ(DeletedMovementsText(2, "PRV", 2026),
              "Cancellati 2 movimenti dall'archivio delle comunicazioni preventive 2026");
}

}  // namespace
}  // namespace veltrano
