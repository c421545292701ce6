#pragma once
// Fuzz target: the M3U entry reader over any bytes, read whole and in pieces.
#include "platform/fmod/M3uEntryReader.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QTextCodec>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzztargets {

inline void expectOfEntries(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "M3U entry reader broke its promise: %s\n", promise);
    std::abort();
}

/** True for text that is valid UTF-8 (a byte-order mark included). */
inline bool isUtf8Text(const std::string& text)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(text.data(), int(text.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

/**
    Input: two bytes choosing where to cut the rest into three pieces, then the
    playlist's bytes. Returns the entries read whole; the pieces must give the same.
*/
inline std::vector<std::string> runM3uEntries(const QByteArray& bytes)
{
    InputCursor input(bytes);
    const int firstCut = input.byte();
    const int secondCut = input.byte();
    const QByteArray playlist = input.rest();

    zem::fmod::M3uEntryReader whole;
    const bool wholeOk = whole.feed(playlist.constData(), size_t(playlist.size())) && whole.finish();

    zem::fmod::M3uEntryReader pieces;
    const int a = playlist.isEmpty() ? 0 : firstCut % (playlist.size() + 1);
    const int b = a + (playlist.size() - a == 0 ? 0 : secondCut % (playlist.size() - a + 1));
    bool piecesOk = pieces.feed(playlist.constData(), size_t(a));
    piecesOk = pieces.feed(playlist.constData() + a, size_t(b - a)) && piecesOk;
    piecesOk = pieces.feed(playlist.constData() + b, size_t(playlist.size() - b)) && piecesOk;
    piecesOk = pieces.finish() && piecesOk;

    expectOfEntries(wholeOk == piecesOk, "the same verdict in pieces");
    expectOfEntries(whole.damagedLine() == pieces.damagedLine(), "the same damaged line in pieces");
    expectOfEntries(whole.entries() == pieces.entries(), "the same entries in pieces");
    expectOfEntries(wholeOk == (whole.damagedLine() == 0), "damaged exactly when refused");
    for (const std::string& entry : whole.entries()) {
        expectOfEntries(!entry.empty(), "no empty entry");
        expectOfEntries(entry.find('\0') == std::string::npos, "no NUL in an entry");
        expectOfEntries(entry.find('\n') == std::string::npos && entry.find('\r') == std::string::npos,
                        "no line end in an entry");
        // Trimmed in front; at the end a URL's escaped blank ("%20") is part of the path.
        expectOfEntries(entry.front() != ' ' && entry.front() != '\t', "entries trimmed");
        expectOfEntries(entry.front() != '#', "no comment line");
        expectOfEntries(isUtf8Text(entry), "entries in UTF-8");
        expectOfEntries(entry.size() <= 2 * zem::fmod::M3uEntryReader::kMostLineBytes, "no entry longer than a line");
    }
    return whole.entries();
}

} // namespace fuzztargets
