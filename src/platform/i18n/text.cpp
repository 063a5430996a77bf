/*
 * Trims text byte by byte and upper-cases it through QString.
 */
#include "platform/i18n/text.h"

#include <QString>

namespace i18n {

std::string trim(const std::string& text) {
    // The unsigned casts matter: where char is signed, UTF-8 bytes from 0x80 up would compare
    // below the blank and be cut off.
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

std::string upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

}  // namespace i18n
