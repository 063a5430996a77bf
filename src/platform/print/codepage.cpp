#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/print/print.h"
#include "platform/settings/settings.h"

namespace print {
namespace {

// Converts with iconv; a sequence it cannot take becomes "?" and the conversion goes on after it
// (one byte of the input, or one whole UTF-8 character).
std::string convert(const std::string& to, const std::string& from, std::string_view in,
                    bool fromUtf8) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == iconv_t(-1)) {
        // An unknown code page: keep the text's ASCII and mark the rest.
        std::string out;
        for (unsigned char c : in)
            if (c < 0x80)
                out += char(c);
            else if (!fromUtf8 || (c & 0xC0) == 0xC0)
                out += '?';
        return out;
    }
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) break;
        if (errno == E2BIG) {
            const size_t used = size_t(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: skip the offending character and write "?" in its place.
        size_t skip = 1;
        if (fromUtf8) {
            const unsigned char c = (unsigned char)*src;
            skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            for (size_t i = 1; i < skip && i < srcLeft; ++i)
                if (((unsigned char)src[i] & 0xC0) != 0x80) {
                    skip = i;
                    break;
                }
            if (skip > srcLeft) skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
        if (dstLeft < 1) {
            const size_t used = size_t(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = '?';
        --dstLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.resize(size_t(dst - out.data()));
    iconv_close(cd);
    return out;
}

}  // namespace

std::string codePage() {
    return settings::value("print/codepage", "CP1252");
}

std::string toCodePage(std::string_view utf8) {
    return convert(codePage(), "UTF-8", utf8, true);
}

std::string fromCodePage(std::string_view bytes) {
    return convert("UTF-8", codePage(), bytes, false);
}

}  // namespace print
