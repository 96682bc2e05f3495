/*
 * Pulls the labeller's report attachments out of one raw mail message with GMime.
 * ExtractLabellerAttachments wraps the bytes in a memory stream, parses them as a message, then
 * walks its MIME objects with CollectPart, which keeps only leaf parts whose file name matches and
 * appends their decoded content to the one LabellerAttachments it is handed. GMime is initialised
 * once per process before any parsing.
 */
#include "imports/labeller_mime.h"

#include <gmime/gmime.h>

#include <mutex>
#include <string>

#include "imports/labeller_text.h"

namespace veltrano {
namespace {

// call_once makes g_mime_init run a single time, even when several threads extract at once.
void InitMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool IsReportName(const char* name) {
    if (name == nullptr) return false;
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper.find("EXP_DATA.CSV") != std::string::npos;
}

// Callback of g_mime_message_foreach: containers such as multiparts are skipped, since only a
// GMimePart carries a file name and content.
void CollectPart(GMimeObject* /*parent*/, GMimeObject* object, gpointer data) {
    if (!GMIME_IS_PART(object)) return;
    auto* out = static_cast<LabellerAttachments*>(data);
    GMimePart* part = GMIME_PART(object);
    if (!IsReportName(g_mime_part_get_filename(part))) return;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    // A matching part without content still counts, as an empty report.
    if (content == nullptr) {
        out->reports.emplace_back();
        return;
    }
    GMimeStream* decoded = g_mime_stream_mem_new();
    // Writing through the data wrapper undoes the transfer encoding (base64, quoted-printable), so
    // the bytes kept are the attached file itself.
    g_mime_data_wrapper_write_to_stream(content, decoded);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded));
    // An oversized report is only flagged and dropped; the other reports of the same message are
    // still collected.
    if (array->len > kMaxLabellerReport) {
        out->tooLarge = true;
    } else {
        out->reports.emplace_back(array->data, array->data + array->len);
    }
    g_object_unref(decoded);
}

}  // namespace

std::optional<LabellerAttachments> ExtractLabellerAttachments(ByteSpan message) {
    InitMime();
    // The stream copies the bytes, so the caller's buffer is never written to.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
        reinterpret_cast<const char*>(message.data()), message.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    // Null only when the bytes cannot be parsed as a message; a message without reports answers an
    // empty LabellerAttachments instead.
    if (msg == nullptr) return std::nullopt;
    LabellerAttachments out;
    g_mime_message_foreach(msg, CollectPart, &out);
    g_object_unref(msg);
    return out;
}

}  // namespace veltrano
