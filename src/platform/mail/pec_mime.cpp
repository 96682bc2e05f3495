#include "platform/mail/pec_mime.h"

#include <gmime/gmime.h>

#include <mutex>

namespace veltrano {
namespace {

void InitGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <class T>
struct Ref {
    T* p;
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) g_object_unref(p);
    }
};

// Lines ended by a bare LF (GMime writes them so) get CR LF; CR LF stays.
std::string WithCrLf(const char* data, std::size_t size) {
    std::string out;
    out.reserve(size + size / 40);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' && (i == 0 || data[i - 1] != '\r')) out += '\r';
        if (c == '\r' && (i + 1 == size || data[i + 1] != '\n')) {
            out += "\r\n";  // a lone CR is a line end too
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string ComposePecMime(const PecMessage& message, ByteSpan attachment,
                           const std::string& attachmentName, const std::string& date,
                           const std::string& messageId) {
    InitGMime();
    Ref<GMimeMessage> msg(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_FROM, nullptr, message.from.c_str());
    for (const std::string& to : message.recipients)
        g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_TO, nullptr, to.c_str());
    g_mime_message_set_subject(msg.p, message.subject.c_str(), "utf-8");
    g_mime_object_set_header(GMIME_OBJECT(msg.p), "Date", date.c_str(), nullptr);
    g_mime_message_set_message_id(msg.p, messageId.c_str());

    Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));

    // The body's bytes as they are, UTF-8, said so. (Setting the text instead
    // lets the library pick a narrower character set and convert to it.)
    Ref<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(body.p, "utf-8");
    Ref<GMimeStream> text(
        g_mime_stream_mem_new_with_buffer(message.body.data(), message.body.size()));
    Ref<GMimeDataWrapper> textWrapper(
        g_mime_data_wrapper_new_with_stream(text.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(body.p), textWrapper.p);
    g_mime_part_set_content_encoding(GMIME_PART(body.p), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_multipart_add(mixed.p, GMIME_OBJECT(body.p));

    Ref<GMimePart> file(g_mime_part_new_with_type("application", "pdf"));
    Ref<GMimeStream> bytes(g_mime_stream_mem_new_with_buffer(
        reinterpret_cast<const char*>(attachment.data()), attachment.size()));
    Ref<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(bytes.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(file.p, wrapper.p);
    g_mime_part_set_content_encoding(file.p, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(file.p), "attachment");
    g_mime_part_set_filename(file.p, attachmentName.c_str());
    g_mime_multipart_add(mixed.p, GMIME_OBJECT(file.p));

    g_mime_message_set_mime_part(msg.p, GMIME_OBJECT(mixed.p));

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(msg.p), options, out.p);
    g_mime_format_options_free(options);
    GByteArray* written = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    // The format option covers the headers; the parts' content keeps GMime's LF,
    // so the whole message is brought to CR LF once more.
    return WithCrLf(reinterpret_cast<const char*>(written->data), written->len);
}

}  // namespace veltrano
