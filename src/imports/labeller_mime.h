#pragma once

#include <optional>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"

namespace veltrano {

// The labeller's reports attached to one message.
struct LabellerAttachments {
    // Decoded content of every attachment whose file name, upper-cased,
    // contains "EXP_DATA.CSV" (the name is only compared, never used as a path).
    std::vector<Bytes> reports;
    // An attachment with that name was larger than a report can be: not taken.
    bool tooLarge = false;
};

// The attachments of a whole message (RFC 5322 bytes); nothing when it cannot
// be read as a message.
std::optional<LabellerAttachments> ExtractLabellerAttachments(ByteSpan message);

}  // namespace veltrano
