#pragma once

#include <string>

#include "core/bytes.h"
#include "mail/pec_mail.h"

namespace veltrano {

// The message of a mail as it goes on the wire: multipart/mixed with a
// text/plain body in UTF-8 (quoted-printable) and the attachment in base64
// under its file name, the subject encoded for mail headers when it is not
// plain ASCII, every line ended by CR LF. `date` is the Date header's value
// (RFC 5322), `messageId` the Message-ID without angle brackets.
std::string ComposePecMime(const PecMessage& message, ByteSpan attachment,
                           const std::string& attachmentName, const std::string& date,
                           const std::string& messageId);

}  // namespace veltrano
