#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The program's one fixed byte mapping, shared by sector files and scrambled
// design templates. Every byte is mapped on its own, whatever its position:
// no key, no state, so a block can be mapped in pieces.

// Maps every byte of a readable block to its stored form.
QByteArray ScrambleBlock(QByteArrayView block);

// The inverse of ScrambleBlock: DescrambleBlock(ScrambleBlock(x)) == x.
QByteArray DescrambleBlock(QByteArrayView block);
