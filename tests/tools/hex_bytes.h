// hex_bytes.h: the byte dumps of the writer tests, written as in a hex editor and compared as
// text, so a failure shows the bytes that differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Words separated by blanks: hex digits in pairs ("0C000000" is the four bytes 0C 00 00 00),
// "XX*N" for the byte XX N times (N decimal), and "text" in double quotes for its characters.
inline std::vector<uint8_t> Hex(const std::string &dump) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < dump.size()) {
        char c = dump[i];
        if (c == ' ' || c == '\n') {
            i++;
            continue;
        }
        if (c == '"') {
            size_t end = dump.find('"', i + 1);
            bytes.insert(bytes.end(), dump.begin() + (long)i + 1, dump.begin() + (long)end);
            i = end + 1;
            continue;
        }
        size_t end = dump.find_first_of(" \n", i);
        std::string word = dump.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i += word.size();
        size_t star = word.find('*');
        if (star != std::string::npos) {
            bytes.insert(bytes.end(), (size_t)atoi(word.c_str() + star + 1),
                         (uint8_t)strtol(word.substr(0, star).c_str(), nullptr, 16));
            continue;
        }
        for (size_t k = 0; k + 1 < word.size(); k += 2)
            bytes.push_back((uint8_t)strtol(word.substr(k, 2).c_str(), nullptr, 16));
    }
    return bytes;
}

// 16 bytes a line with the offset in front: "0010: 0C 00 00 00 ...".
inline std::string HexOf(const std::vector<uint8_t> &bytes) {
    std::string text;
    char piece[32];
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i % 16 == 0) {
            snprintf(piece, sizeof(piece), "%s%04zx:", i ? "\n" : "", i);
            text += piece;
        }
        snprintf(piece, sizeof(piece), " %02X", bytes[i]);
        text += piece;
    }
    return text;
}

// The bytes from start on, length of them or up to the end, as lower-case pairs between
// blanks: "06 00 00 00".
inline std::string HexSpan(const std::vector<uint8_t> &bytes, size_t start, size_t length) {
    std::string text;
    char piece[4];
    for (size_t i = start; i < start + length && i < bytes.size(); i++) {
        snprintf(piece, sizeof(piece), "%s%02x", text.empty() ? "" : " ", bytes[i]);
        text += piece;
    }
    return text;
}

// What a broken variant should look like: base cut or grown with zeros to size (-1 keeps its
// size), then the dump written over it from offset.
inline std::vector<uint8_t> Patched(std::vector<uint8_t> base, long size, size_t offset,
                                    const std::string &dump) {
    if (size >= 0)
        base.resize((size_t)size, 0);
    std::vector<uint8_t> patch = Hex(dump);
    for (size_t i = 0; i < patch.size(); i++)
        base.at(offset + i) = patch[i];
    return base;
}

// Compares two files byte for byte, showing both dumps on a difference.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(HexOf(actual), HexOf(expected))
