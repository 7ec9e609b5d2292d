/*
 * Draws random model identities and converts them to and from their 36-character text. Printing
 * and parsing both treat the first three fields as numbers and the last eight bytes as a plain
 * sequence, so the text does not depend on the byte order of the host.
 */
#include "sheetmodel/store/Uuid.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace sheetmodel {

ModelUuid NewUuid() {
    std::random_device device;
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) {
        uint32_t word = device();
        memcpy(bytes + i, &word, 4);
    }
    ModelUuid id;
    memcpy(&id.Data1, bytes, 4);
    memcpy(&id.Data2, bytes + 4, 2);
    memcpy(&id.Data3, bytes + 6, 2);
    memcpy(id.Data4, bytes + 8, 8);
    // Set on the number, not on raw bytes, so the 4 leads the third text group on any host: 0x9978
    // becomes 0x4978.
    id.Data3 = static_cast<uint16_t>((id.Data3 & 0x0FFF) | 0x4000);   // version 4
    id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);  // RFC variant
    return id;
}

std::string UuidToText(const ModelUuid& id) {
    // 36 characters plus the terminating null.
    char text[37];
    snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2,
             id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
             id.Data4[6], id.Data4[7]);
    return text;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool UuidFromText(const char* text, ModelUuid& id) {
    // Cleared before any check, so an early return leaves zeros; the fields are filled only once
    // the whole text has parsed.
    id = ModelUuid{};
    if (!text || strlen(text) != 36)
        return false;
    uint8_t bytes[16];
    int n = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        // The groups have even lengths, so a pair never straddles a valid hyphen.
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    // The first three groups are numbers; the bytes of the last two are kept in order.
    id.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    memcpy(id.Data4, bytes + 8, 8);
    return true;
}

}  // namespace sheetmodel
