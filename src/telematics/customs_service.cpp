/*
 * Uploads signed flows to the customs file-transfer SOAP service, then fetches and reads their
 * outcome files. Requests are built as text envelopes with Base64 content. Answers go through
 * ParseSoapAnswer, which picks the envelope out of a plain or multipart body (GMime for MIME,
 * pugixml for XML) and finds the return string and any attached file. ReadOutcomeFile unwraps a
 * CMS SignedData with OpenSSL when it can, then turns the header and detail lines into report
 * lines and a result text. CustomsService drives the calls: sendFlow keeps the shown answer in
 * lastAnswer_, and readOutcome rewrites details_ and DETTAGLI.TXT, so details() reflects only the
 * latest reading.
 */
#include "telematics/customs_service.h"

#include <gmime/gmime.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

#include "core/cp1252.h"
#include "core/folders.h"
#include "core/io_error.h"

namespace veltrano {

namespace {

// A symbol's index in this string is its 6-bit value, which Base64Value inverts.
constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for any byte outside the alphabet, including '=' and white space, which Base64Decode
// handles before calling it.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Applied to file names placed inside request elements; all five XML special characters are
// replaced, so "a&b" becomes "a&amp;b".
std::string XmlEscaped(const std::string& text) {
    std::string s;
    for (const char c : text) {
        switch (c) {
            case '&':
                s += "&amp;";
                break;
            case '<':
                s += "&lt;";
                break;
            case '>':
                s += "&gt;";
                break;
            case '"':
                s += "&quot;";
                break;
            case '\'':
                s += "&apos;";
                break;
            default:
                s += c;
        }
    }
    return s;
}

// operation goes in as an element name and parameters as raw markup, so callers must escape any
// text inside parameters themselves; both builders escape the file name, and Base64 text needs no
// escaping.
std::string Envelope(const std::string& operation, const std::string& parameters) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<soapenv:Envelope "
               "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:tns=\"") +
           kCustomsNamespace + "\"><soapenv:Body><tns:" + operation + ">" + parameters +
           "</tns:" + operation + "></soapenv:Body></soapenv:Envelope>";
}

// Names compared without their namespace prefix: prefixes are the sender's choice.
std::string LocalName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Only direct element children are looked at; the first match wins, and an empty node (false in
// tests) means none.
pugi::xml_node ChildNamed(pugi::xml_node parent, const std::string& local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
    }
    return {};
}

// The next node of a walk in document order below `top`, or an empty node at the
// end: walked with the tree's own links, so the sender's nesting never costs stack.
pugi::xml_node NextInDocumentOrder(pugi::xml_node node, pugi::xml_node top) {
    if (pugi::xml_node c = node.first_child()) return c;
    for (; node && node != top; node = node.parent()) {
        if (pugi::xml_node s = node.next_sibling()) return s;
    }
    return {};
}

// The first element below `parent`, in document order, with that local name.
pugi::xml_node DescendantNamed(pugi::xml_node parent, const std::string& local) {
    for (pugi::xml_node n = NextInDocumentOrder(parent, parent); n;
         n = NextInDocumentOrder(n, parent)) {
        if (n.type() == pugi::node_element && LocalName(n.name()) == local) return n;
    }
    return {};
}

// No answer of the service nests deeper than a few levels; a deeper one is refused.
constexpr int kMaxAnswerDepth = 64;

// Walks the tree iteratively with a depth counter: descending into a first child adds one and
// climbing back to a parent takes one. An answer is refused as soon as an element lies more than
// `most` levels below the top level, so with 64 an element 65 levels below the root element fails
// on that descent. Reaching the document while climbing means every node has been visited.
bool NestedWithin(const pugi::xml_document& doc, int most) {
    int depth = 0;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (pugi::xml_node c = node.first_child()) {
            if (++depth > most) return false;
            node = c;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == doc) return true;
        }
        if (node) node = node.next_sibling();
    }
    return true;
}

// Joins only the text and CDATA nodes directly under `node`; text inside child elements is not
// included, and an empty node gives "".
std::string TextOf(pugi::xml_node node) {
    std::string s;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    }
    return s;
}

bool IsLetter(unsigned char c) {
    // Bytes of a multi-byte UTF-8 character count as letters: "è" is one.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Cuts a header value at its first CR or LF, so a content type taken from the HTTP answer cannot
// add further header lines to the head built in MultipartParts.
std::string BeforeLineBreak(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

// call_once makes g_mime_init run a single time per process, even when answers are parsed from
// several threads.
void InitMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct MimePart {
    std::string contentId;  // without angle brackets
    std::string contentType;
    Bytes content;  // transfer encoding undone
    bool tooLarge = false;
};

// Strips the brackets only when both are present: "<abc>" gives "abc", while "<abc" stays as it
// is.
std::string WithoutAngles(std::string id) {
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}

// The leaf parts of a multipart body, in order; nothing when it is not one.
std::optional<std::vector<MimePart>> MultipartParts(const std::string& contentType,
                                                    const Bytes& body, std::string& start) {
    // GMime parses a whole MIME entity, so the HTTP content type is turned into a header block
    // placed before the body; the type's start parameter, if any, is handed back through `start`
    // to pick the root part.
    InitMime();
    std::string head =
        "MIME-Version: 1.0\r\nContent-Type: " + BeforeLineBreak(contentType) + "\r\n\r\n";
    std::string whole = head;
    whole.append(body.begin(), body.end());
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(whole.data(), whole.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeObject* root = g_mime_parser_construct_part(parser, nullptr);
    g_object_unref(parser);
    if (root == nullptr) return std::nullopt;
    // The guard releases the parsed tree on every return below.
    std::unique_ptr<GMimeObject, void (*)(gpointer)> guard(root, g_object_unref);
    if (!GMIME_IS_MULTIPART(root)) return std::nullopt;
    if (const char* s =
            g_mime_content_type_get_parameter(g_mime_object_get_content_type(root), "start")) {
        start = WithoutAngles(s);
    }
    GMimeMultipart* multipart = GMIME_MULTIPART(root);
    std::vector<MimePart> parts;
    const int count = g_mime_multipart_get_count(multipart);
    // Only the first 64 parts are read, and nested multiparts and message parts are skipped, so a
    // part's index in the result can differ from its position in the body.
    for (int i = 0; i < count && i < 64; ++i) {
        GMimeObject* object = g_mime_multipart_get_part(multipart, i);
        if (!GMIME_IS_PART(object)) continue;
        MimePart part;
        if (const char* id = g_mime_object_get_content_id(object))
            part.contentId = WithoutAngles(id);
        if (GMimeContentType* ct = g_mime_object_get_content_type(object)) {
            char* text = g_mime_content_type_get_mime_type(ct);
            if (text) {
                part.contentType = text;
                g_free(text);
            }
        }
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
        if (wrapper) {
            GMimeStream* out = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(wrapper, out);
            GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            // Content over kMaxOutcomeBytes is flagged instead of kept, so the part stays in the
            // list and its id can still be matched, but it carries no bytes.
            if (array->len > kMaxOutcomeBytes) {
                part.tooLarge = true;
            } else {
                part.content.assign(array->data, array->data + array->len);
            }
            g_object_unref(out);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Undoes percent escapes in a cid reference: "a%40b" gives "a@b". A '%' without two hex digits
// after it is copied as it is.
std::string UrlDecoded(const std::string& text) {
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                s += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        s += text[i];
    }
    return s;
}

// Reads one SOAP envelope; parts are the other parts of a multipart body.
SoapAnswer ReadEnvelope(const Bytes& xml, const std::vector<MimePart>* parts,
                        std::size_t rootIndex) {
    SoapAnswer answer;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
    // The depth check runs before any other walk of the tree. parse_doctype keeps a DOCTYPE as a
    // node so that the loop below can see it and refuse the answer.
    if (!parsed || !NestedWithin(doc, kMaxAnswerDepth)) return answer;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        // No DTD: no entity of the sender's is ever expanded.
        if (n.type() == pugi::node_doctype) return answer;
    }
    const pugi::xml_node envelope = doc.document_element();
    if (LocalName(envelope.name()) != "Envelope") return answer;
    const pugi::xml_node body = ChildNamed(envelope, "Body");
    if (!body) return answer;
    // soap is set once an Envelope with a Body is found, even when the body is empty; only the
    // first element inside Body is read as the answer or fault.
    answer.soap = true;
    pugi::xml_node content;
    for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            content = c;
            break;
        }
    }
    if (!content) return answer;
    if (LocalName(content.name()) == "Fault") {
        answer.fault = true;
        answer.faultText = TextOf(ChildNamed(content, "faultstring"));
        return answer;
    }
    // return is searched at any depth below the answer element in document order, so the first one
    // found wins.
    if (const pugi::xml_node ret = DescendantNamed(content, "return"))
        answer.returnText = TextOf(ret);
    // The file: an xop:Include pointing at a part, or base64 text in an element
    // of its own beside the return string.
    for (pugi::xml_node c = content.first_child(); c && !answer.attachment; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || LocalName(c.name()) == "return") continue;
        if (const pugi::xml_node include = ChildNamed(c, "Include")) {
            std::string href = include.attribute("href").value();
            // Only "cid:" references are followed, and only for multipart bodies; an id that
            // matches no part leaves the attachment unset, and the loop tries the next element.
            if (href.rfind("cid:", 0) != 0 || parts == nullptr) continue;
            const std::string id = UrlDecoded(href.substr(4));
            for (const MimePart& p : *parts) {
                if (p.contentId != id) continue;
                if (p.tooLarge) {
                    answer.attachmentTooLarge = true;
                } else {
                    answer.attachment = p.content;
                }
                break;
            }
            continue;
        }
        const std::string text = TextOf(c);
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        // The decoded size is estimated as three bytes per four symbols before decoding, so
        // oversized text is flagged without allocating its bytes; 8 MB of text estimates 6 MB,
        // which is over the 4 MB limit.
        if (text.size() / 4 * 3 > kMaxOutcomeBytes) {
            answer.attachmentTooLarge = true;
            continue;
        }
        // Text that is not valid Base64 is ignored, and the next element is tried.
        if (auto bytes = Base64Decode(text)) answer.attachment = std::move(*bytes);
    }
    // SOAP with attachments: the first part after the envelope, unreferenced.
    if (!answer.attachment && !answer.attachmentTooLarge && parts != nullptr) {
        // rootIndex is skipped, so the envelope itself is never taken as the file; only the first
        // other part is considered, whether it is kept or flagged too large.
        for (std::size_t i = 0; i < parts->size(); ++i) {
            if (i == rootIndex) continue;
            if ((*parts)[i].tooLarge) {
                answer.attachmentTooLarge = true;
            } else {
                answer.attachment = (*parts)[i].content;
            }
            break;
        }
    }
    return answer;
}

// Compares lowercased text bytes with prefix as given, so prefix must be written in lower case:
// "Multipart/Related" matches "multipart/".
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::string TrimmedCopy(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Each line is converted to Windows-1252 and ended with CRLF, the form in which DETTAGLI.TXT is
// written.
Bytes JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += Utf8ToCp1252(l) + "\r\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace

// Each group of three bytes gives four symbols, and a trailing one or two bytes are padded with
// "==" or "=": the single byte 'M' gives "TQ==", and "Ma" gives "TWE=".
std::string Base64Encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Bits are gathered six at a time, and a byte is emitted whenever eight are ready, so "TWE=" gives
// the two bytes "Ma". White space is skipped. '=' counts toward the length, but any symbol after
// it is refused. The total with padding must be a multiple of four, with at most two '='.
std::optional<Bytes> Base64Decode(const std::string& text) {
    Bytes out;
    unsigned buffer = 0;
    int bits = 0;
    int padding = 0;
    std::size_t symbols = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding > 0) return std::nullopt;
        ++symbols;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    if (symbols % 4 != 0 || padding > 2) return std::nullopt;
    return out;
}

// The content goes in as Base64 without line breaks and the name XML-escaped, each in its own
// element of the put operation.
std::string BuildPutRequest(const Bytes& content, const std::string& fileName) {
    return Envelope("put", "<fileMsg_Content>" + Base64Encode(content) +
                               "</fileMsg_Content><fileMsg_Nome>" + XmlEscaped(fileName) +
                               "</fileMsg_Nome>");
}

std::string BuildGetRequest(const std::string& fileName) {
    return Envelope("get", "<fileName>" + XmlEscaped(fileName) + "</fileName>");
}

// Bodies over kMaxAnswerBytes give an empty answer (soap false) before any parsing. For multipart
// bodies the root is the part whose Content-ID equals the start parameter, or the first part when
// there is none. A start that names no part, or a root flagged too large, also gives an empty
// answer.
SoapAnswer ParseSoapAnswer(const std::string& contentType, const Bytes& body) {
    if (body.size() > kMaxAnswerBytes) return {};
    const std::string type = TrimmedCopy(contentType);
    if (StartsWithIgnoringCase(type, "multipart/")) {
        std::string start;
        const auto parts = MultipartParts(type, body, start);
        if (!parts || parts->empty()) return {};
        std::size_t root = 0;
        if (!start.empty()) {
            root = parts->size();
            for (std::size_t i = 0; i < parts->size(); ++i) {
                // When several parts share the id, the last one is taken, since the loop does not
                // stop at a match.
                if ((*parts)[i].contentId == start) root = i;
            }
            if (root == parts->size()) return {};
        }
        if ((*parts)[root].tooLarge) return {};
        return ReadEnvelope((*parts)[root].content, &*parts, root);
    }
    return ReadEnvelope(body, nullptr, 0);
}

// Each occurrence is tried in turn, restarting one byte after the previous hit, so "insuccesso,
// successo" is still true through its second occurrence.
bool ContainsSuccessWord(const std::string& text) {
    static const std::string word = "successo";
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        if (at == 0 || !IsLetter(static_cast<unsigned char>(text[at - 1]))) return true;
    }
    return false;
}

// These are the checks sendFlow uses to pick its message, plus the success word; a readable answer
// without that word counts as not taken.
bool PutSucceeded(const HttpAnswer& http, const SoapAnswer& answer) {
    return http.reached && http.status == 200 && answer.soap && !answer.fault &&
           ContainsSuccessWord(answer.returnText);
}

// Names shorter than ten characters come back unchanged.
std::string OutcomeFileName(const std::string& signedFileName) {
    std::string name = signedFileName;
    if (name.size() >= 10) name[9] = 'J';
    return name;
}

// A DER structure starts with the SEQUENCE tag 0x30, so any other first byte is taken as not CMS
// without calling OpenSSL. Only SignedData with embedded content yields bytes; other CMS types or
// detached content give nothing. The bytes are copied out before the CMS object is freed.
std::optional<Bytes> UnwrapCmsContent(const Bytes& data) {
    if (data.empty() || data[0] != 0x30) return std::nullopt;
    BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    if (in == nullptr) return std::nullopt;
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    if (cms == nullptr) return std::nullopt;
    std::optional<Bytes> content;
    if (OBJ_obj2nid(CMS_get0_type(cms)) == NID_pkcs7_signed) {
        ASN1_OCTET_STRING** octets = CMS_get0_content(cms);
        if (octets != nullptr && *octets != nullptr) {
            const unsigned char* p = ASN1_STRING_get0_data(*octets);
            content = Bytes(p, p + ASN1_STRING_length(*octets));
        }
    }
    CMS_ContentInfo_free(cms);
    return content;
}

// When unwrapping gives nothing, the bytes are read as they are.
OutcomeReading ReadOutcomeFile(const Bytes& data) {
    const std::optional<Bytes> unwrapped = UnwrapCmsContent(data);
    const Bytes& bytes = unwrapped ? *unwrapped : data;
    OutcomeReading reading;
    bool allAccepted = true;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = begin;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line containing "ALCOMB" is a header: columns 28 to 42 hold the registration number
        // and column 43 the flag, so '0' at index 42 reports accepted. result is recomputed after
        // each header, so one rejected header makes the whole file rejected.
        if (line.find("ALCOMB") != std::string::npos) {
            reading.headerFound = true;
            const std::string number = line.size() > 27 ? line.substr(27, 15) : std::string();
            reading.lines.push_back("N° REGISTRAZIONE DEL FILE: " + Cp1252ToUtf8(number));
            // A header too short to hold the flag cannot say "accepted".
            const bool accepted = line.size() >= 43 && line[42] == '0';
            allAccepted = allAccepted && accepted;
            reading.lines.push_back(accepted ? "ESITO POSITIVO" : "ESITO NEGATIVO - SCARTATO");
            reading.result = allAccepted ? "ESITO POSITIVO" : "ESITO NEGATIVO - SCARTATO";
            continue;
        }
        // Detail lines count only after a header and must start with a space followed by 'S'
        // (accepted with notices) or 'E' (error); all other lines are dropped.
        if (!reading.headerFound || line.size() < 2 || line[0] != ' ') continue;
        if (line[1] == 'S') {
            reading.lines.push_back("ACCETTATO CON SEGNALAZIONI: " + Cp1252ToUtf8(line.substr(2)));
        } else if (line[1] == 'E') {
            reading.lines.push_back("ERRORE SCARTATO: " + Cp1252ToUtf8(line.substr(2)));
        }
    }
    return reading;
}

// afterSend picks the hint: after an upload the user is pointed to the EDI system, and for a later
// check to the site's query function.
std::vector<std::string> NoDetailsLines(bool afterSend) {
    return {" -- DETTAGLI NON PERVENUTI DAL WEBSERVICE -- ",
            afterSend ? "    Interroga il sistema telematico doganale E.D.I. per l'esito. "
                      : "    Usa la funzione INTERROGAZIONE sul sito EDI REALE per verificare che "
                        "il flusso sia stato acquisito. "};
}

// Both values are trimmed. The password is not checked, so an empty one still gives credentials
// when the user name qualifies.
std::optional<BasicAuth> CustomsCredentials(const std::string& INDIR2, const std::string& CITTA2) {
    const std::string user = TrimmedCopy(INDIR2);
    if (user.find("-00") == std::string::npos) return std::nullopt;
    return BasicAuth{user, TrimmedCopy(CITTA2)};
}

// An empty secret returns the text unchanged, because find("") would match at every position. Each
// occurrence of the secret becomes "*****".
std::string WithoutSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "*****");
    }
    return text;
}

void SystemSleeper::sleepSeconds(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// transport, prompt and sleeper are held by reference and must outlive the service; settings are
// moved in.
CustomsService::CustomsService(SoapTransport& transport, Prompt& prompt, Sleeper& sleeper,
                               Settings settings)
    : transport_(transport), prompt_(prompt), sleeper_(sleeper), settings_(std::move(settings)) {}

std::string CustomsService::detailsPath() const {
    return JoinPath(settings_.workstationFolder, kDetailsFile);
}

std::string CustomsService::outcomePath(const std::string& signedPath) const {
    return JoinPath(settings_.workstationFolder, OutcomeFileName(BaseNameOf(signedPath)));
}

// Lines are joined with "\n" and no trailing break; no details give "".
std::string CustomsService::detailsText() const {
    std::string text;
    for (const std::string& l : details_)
        text += (text.empty() ? "" : "\n") + l;
    return text;
}

bool CustomsService::sendFlow(const std::string& signedPath) {
    const std::optional<Bytes> content = ReadWholeFile(signedPath);
    if (!content) throw IoError(signedPath, "il file firmato non esiste");
    // The password is captured only to mask it in the shown answer; without auth nothing is
    // masked.
    const std::string password = settings_.auth ? settings_.auth->password : std::string();
    HttpAnswer http;
    // An empty url skips the call, so http stays unreached and the connection error is shown, as
    // for a failed call.
    if (!settings_.url.empty()) {
        http = transport_.post(settings_.url, "put",
                               BuildPutRequest(*content, BaseNameOf(signedPath)), settings_.auth);
    }
    const SoapAnswer answer =
        http.reached ? ParseSoapAnswer(http.contentType, http.body) : SoapAnswer{};
    // Any of these failures shows the connection message and records "ERRORE". Otherwise the
    // return string is shown with the password masked, whether or not it reports success.
    if (!http.reached || http.status != 200 || !answer.soap || answer.fault) {
        prompt_.message(kConnectionError);
        lastAnswer_ = "ERRORE";
    } else {
        lastAnswer_ = WithoutSecret(answer.returnText, password);
    }
    prompt_.message("risposta del webservice: " + lastAnswer_);
    // The result is decided separately by PutSucceeded, so a readable answer without the success
    // word still returns false.
    return PutSucceeded(http, answer);
}

std::string CustomsService::readOutcome(const std::string& signedPath, int attempts) {
    // More than one attempt means the call follows an upload, which changes the hint lines and the
    // waiting below.
    const bool afterSend = attempts > 1;
    std::string result = "ESITO NEGATIVO";
    const std::string name = OutcomeFileName(BaseNameOf(signedPath));
    const std::string saved = outcomePath(signedPath);
    MakeFolders(settings_.workstationFolder);
    // Any outcome file left from an earlier reading is removed, and DETTAGLI.TXT is rewritten with
    // the no-details lines before the first call. If no attempt brings a file, both files then
    // reflect this reading rather than an old one.
    RemoveFile(saved);
    details_ = NoDetailsLines(afterSend);
    ReplaceFileAtomically(detailsPath(), JoinedLines(details_));
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        HttpAnswer http;
        if (!settings_.url.empty()) {
            http = transport_.post(settings_.url, "get", BuildGetRequest(name), settings_.auth);
        }
        std::optional<Bytes> file;
        if (http.reached && http.status == 200) {
            SoapAnswer answer = ParseSoapAnswer(http.contentType, http.body);
            // Only a non-fault SOAP answer with an attachment counts; anything else is a failed
            // attempt.
            if (answer.soap && !answer.fault && answer.attachment)
                file = std::move(answer.attachment);
        }
        if (file) {
            // Saved only under the derived name, in this workstation's folder.
            ReplaceFileAtomically(saved, *file);
            // The file is saved as received, possibly still CMS-wrapped, and read afterwards. Its
            // lines replace details_ and DETTAGLI.TXT, with the password masked.
            const OutcomeReading reading = ReadOutcomeFile(*file);
            details_.clear();
            for (const std::string& line : reading.lines)
                details_.push_back(
                    WithoutSecret(line, settings_.auth ? settings_.auth->password : std::string()));
            ReplaceFileAtomically(detailsPath(), JoinedLines(details_));
            result = reading.result;
            break;
        }
        // A single check only tells the user to try again later; with one attempt the loop ends
        // here.
        if (!afterSend) {
            prompt_.message(
                "Tentativo di prelievo esito senza risposta, attendi qualche secondo prima di "
                "fare il prossimo tentativo");
            continue;
        }
        // After an upload, each failed attempt waits 15 seconds before its message, including the
        // last one, so three attempts that bring no file take at least 45 seconds.
        sleeper_.sleepSeconds(15);
        prompt_.message("Tentativo di connessione N. " + std::to_string(attempt) +
                        ", verifica la disponibilità del sito delle dogane");
    }
    // result stays "ESITO NEGATIVO" when no attempt brought a file.
    return result;
}

}  // namespace veltrano
