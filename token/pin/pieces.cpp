// SPDX-License-Identifier: Apache-2.0
// Token layer: how the card command interface cuts long transfers into the
// pieces the card accepts.
#include "token/apdu/card_constants.h"
#include "token/pin/auxiliary.h"

namespace {

void countPieces(int n, int size, int& count, int& rest)
{
    count = n / size;
    rest = count == 0 ? 0 : n % size;
}

}  // namespace

void randomBlock(int n, int& count, int& rest) { countPieces(n, tok::LITVAL_COM_LARGE, count, rest); }

void writeFileBlock(int n, int& count, int& rest) { countPieces(n, tok::LITVAL_COM_256, count, rest); }

void dataBlock(const ByteArray& data, int& count, int& rest)
{
    if (data.isEmpty()) return;
    countPieces(static_cast<int>(data.length()), tok::MAX_PACK, count, rest);
}

bool tradeDataBlock(const ByteArray& data, std::vector<ByteArray>& list, int selector)
{
    // Tokens announcing a selector above 102 take larger screen pieces.
    const unsigned int size = selector > 102 ? 950u : unsigned(tok::MAX_TRADE_PACK);
    list.clear();
    for (unsigned int pos = 0; pos < data.length(); pos += size) {
        list.push_back(data.sub(pos, data.length() - pos < size ? data.length() - pos : size));
    }
    return true;
}
