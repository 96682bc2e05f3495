#include "mail/demo_mail.h"

#include "core/file_io.h"
#include "mail/pec_mail.h"

namespace veltrano {

std::vector<std::string> AddMailDemoData(const Folders& folders) {
    std::vector<std::string> written;
    const std::string path = PecAccountPath(folders);
    // Absent only when this call creates it: an account already there stays.
    if (!CreateEmptyExclusively(path)) return written;
    TableRecord account = DefaultPecAccount();
    account.STR1[0] = kDemoPecHost;
    account.STR1[1] = kDemoPecAddress;
    account.STR1[2] = kDemoPecPassword;
    account.STR1[3] = kDemoPecCustoms;
    account.INTERI[0] = 1;  // 465, TLS from the first byte
    account.INTERI[1] = 1;
    account.INTERI[2] = 1;
    account.INTERI[3] = 0;
    SavePecAccount(folders, account);
    written.push_back(path);
    return written;
}

}  // namespace veltrano
