#pragma once

// Labeller reports as the labeller exports them (UTF-16 and the other
// encodings an edited copy may come back in) and the mails that carry them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"

namespace veltrano::testing {

// A report's text (UTF-8) in UTF-16, either byte order, with or without the mark.
inline Bytes Utf16(const std::string& utf8, bool littleEndian, bool bom) {
    std::vector<std::uint32_t> cps;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07u;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0Fu;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1Fu;
            n = 2;
        }
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3Fu);
        cps.push_back(cp);
        i += n;
    }
    Bytes out;
    const auto put = [&](std::uint32_t u) {
        const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u);
        out.push_back(littleEndian ? lo : hi);
        out.push_back(littleEndian ? hi : lo);
    };
    if (bom) put(0xFEFF);
    for (std::uint32_t cp : cps) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

inline Bytes BytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline std::string Base64(const Bytes& in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::uint32_t b0 = in[i];
        const std::uint32_t b1 = i + 1 < in.size() ? in[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < in.size() ? in[i + 2] : 0;
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
        if (++line == 19) {
            out += "\r\n";
            line = 0;
        }
    }
    return out;
}

struct MailAttachment {
    std::string name;
    Bytes content;
};

// A multipart mail from the labeller with a short text and its attachments in
// base64. dateHeader empty: no Date header at all.
inline std::string ReportMail(const std::string& subject, const std::string& dateHeader,
                              const std::vector<MailAttachment>& attachments) {
    std::string m =
        "From: etichettatrice@birrificio.example\r\nTo: "
        "produzione@birrificio.example\r\nSubject: " +
        subject + "\r\n";
    if (!dateHeader.empty()) m += "Date: " + dateHeader + "\r\n";
    m += "Message-ID: <" + subject + "@etichettatrice.example>\r\nMIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"=_confine_\"\r\n\r\n";
    m += "--=_confine_\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nRapporto "
         "lavori.\r\n";
    for (const MailAttachment& a : attachments) {
        m += "--=_confine_\r\nContent-Type: application/octet-stream; name=\"" + a.name +
             "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
             "filename=\"" +
             a.name + "\"\r\n\r\n" + Base64(a.content) + "\r\n";
    }
    m += "--=_confine_--\r\n";
    return m;
}

// The heading line and report lines the labeller exports.
inline std::string ReportText(const std::vector<std::string>& lines) {
    std::string t =
        "Data oper.;ora oper.;formato;n.etichette;etichette/h;operatore;ricetta;Lotto\r\n";
    for (const std::string& l : lines)
        t += l + "\r\n";
    return t;
}

}  // namespace veltrano::testing
