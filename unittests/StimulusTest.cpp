//===- StimulusTest.cpp - Streamed stimulus and fast value output ---------===//
//
// The pieces around the cycle loop against independent oracles: decimal and
// hexadecimal output of values of every width against APInt's own
// conversion, a CSV file read in chunks against the same text read whole
// (lines cut at every chunk boundary, a line longer than a chunk), and the
// random stimulus's rates.
//
//===----------------------------------------------------------------------===//

#include "pipeline/Simulation/Stimulus.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn::pipeline::sim;
using llvm::APInt;
using quarn::pipeline::PipelinePorts;
using quarn::pipeline::Port;

namespace {

static APInt randomValue(std::mt19937_64 &random, unsigned width) {
  llvm::SmallVector<uint64_t> words;
  for (unsigned bit = 0; bit < width; bit += 64)
    words.push_back(random());
  APInt value(width, words);
  // Leading zero words and all-ones values as well as dense ones.
  switch (random() % 4) {
  case 0:
    return value.lshr(random() % width);
  case 1:
    return APInt::getAllOnes(width);
  default:
    return value;
  }
}

/// The values to format at `width` bits: 0, random ones, and 10^e - 1,
/// 10^e and 10^e + 1 where the decimal conversion splits the digits (e = 19
/// * 2^k) and at a random exponent that fits.
static std::vector<APInt> getSamples(std::mt19937_64 &random, unsigned width) {
  std::vector<APInt> samples{APInt(width, 0)};
  for (int sample = 0; sample < 20; ++sample)
    samples.push_back(randomValue(random, width));
  unsigned maxExponent = width * 0.30102 - 1; // 10^e < 2^width
  llvm::SmallVector<unsigned> exponents;
  for (unsigned e = 19; e <= maxExponent; e *= 2)
    exponents.push_back(e);
  if (maxExponent > 0)
    exponents.push_back(random() % maxExponent);
  for (unsigned exponent : exponents) {
    APInt power(width, 1);
    for (unsigned i = 0; i < exponent; ++i)
      power *= 10;
    for (int delta : {-1, 0, 1})
      samples.push_back(power + delta);
  }
  return samples;
}

TEST(ValueFormatterTest, DecimalAndHexMatchAPIntAtEveryWidth) {
  std::mt19937_64 random(7);
  // The same formatters for all: they keep what they computed for wide
  // values.
  ValueFormatter decimal, hex(/*hex=*/true);
  for (unsigned width : {1u, 2u, 8u, 63u, 64u, 65u, 127u, 128u, 129u, 191u,
                         640u, 1600u, 4099u, 9000u, 20000u}) {
    for (const APInt &value : getSamples(random, width)) {
      std::string text, hexText;
      llvm::raw_string_ostream os(text), hexOs(hexText);
      decimal.write(os, value);
      hex.write(hexOs, value);
      EXPECT_EQ(text, llvm::toString(value, 10, /*Signed=*/false))
          << "width " << width;
      EXPECT_EQ(hexText, "0x" + llvm::toString(value, 16, /*Signed=*/false,
                                               /*formatAsCLiteral=*/false,
                                               /*UpperCase=*/false))
          << "width " << width;
    }
  }
}

/// An interface with a narrow input, `numWide` inputs of `wideWidth` bits
/// and an extra input.
static PipelinePorts makeInterface(unsigned wideWidth, unsigned numWide = 1) {
  auto port = [](Port::Kind kind, std::string name, unsigned width) {
    Port port;
    port.kind = kind;
    port.name = std::move(name);
    port.width = width;
    return port;
  };
  PipelinePorts interface;
  interface.inputs = {port(Port::Kind::Input, "a", 8)};
  for (unsigned i = 0; i < numWide; ++i)
    interface.inputs.push_back(
        port(Port::Kind::Input, "w" + std::to_string(i), wideWidth));
  interface.inputs.push_back(port(Port::Kind::Extra, "ext0", 32));
  interface.numDataInputs = 1 + numWide;
  interface.hasStall = interface.hasReset = true;
  return interface;
}

static void expectSameStimulus(const Stimulus &a, const Stimulus &b) {
  ASSERT_EQ(a.getNumCycles(), b.getNumCycles());
  for (size_t cycle = 0; cycle < a.getNumCycles(); ++cycle)
    for (unsigned column = 0; column < a.getNumColumns(); ++column)
      ASSERT_EQ(a.get(cycle, column), b.get(cycle, column))
          << "cycle " << cycle << ", column " << column;
}

TEST(StimulusStreamTest, FileReadInChunksEqualsTextReadWhole) {
  // Rows of varying length put line ends at every offset of the 64 KiB
  // chunks; in the second case every line is longer than a chunk.
  struct Case {
    unsigned wideWidth, numWide, cycles;
  } cases[] = {{100, 1, 5000}, {130, 2000, 20}};
  for (auto [wideWidth, numWide, numCycles] : cases) {
    PipelinePorts interface = makeInterface(wideWidth, numWide);
    Stimulus drawn = makeRandomStimulus(interface, numCycles, /*seed=*/5);
    std::string text;
    llvm::raw_string_ostream os(text);
    os << "\n  \n"; // blank lines before the header are skipped
    printStimulus(drawn, interface, os);
    os << "\n";
    llvm::SmallString<128> path;
    ASSERT_FALSE(llvm::sys::fs::createTemporaryFile("stimulus", "csv", path));
    {
      std::error_code error;
      llvm::raw_fd_ostream file(path, error);
      ASSERT_FALSE(error);
      file << text;
    }
    llvm::Expected<Stimulus> whole = parseStimulus(text, path, interface);
    ASSERT_TRUE(bool(whole)) << llvm::toString(whole.takeError());
    expectSameStimulus(*whole, drawn);

    auto reader = CsvStimulusReader::open(path, interface);
    ASSERT_TRUE(bool(reader)) << llvm::toString(reader.takeError());
    StimulusReplay replay(drawn);
    StimulusRow read(interface), expected(interface);
    size_t cycles = 0;
    while (true) {
      llvm::Expected<bool> more = (*reader)->next(read);
      ASSERT_TRUE(bool(more)) << llvm::toString(more.takeError());
      ASSERT_EQ(*more, llvm::cantFail(replay.next(expected)));
      if (!*more)
        break;
      ASSERT_EQ(read.go, expected.go) << cycles;
      ASSERT_EQ(read.stall, expected.stall) << cycles;
      ASSERT_EQ(read.reset, expected.reset) << cycles;
      ASSERT_EQ(read.inputs, expected.inputs) << cycles;
      ++cycles;
    }
    EXPECT_EQ(cycles, numCycles);
    llvm::sys::fs::remove(path);
  }
}

TEST(StimulusStreamTest, ErrorsInAFileNameItsLine) {
  PipelinePorts interface = makeInterface(100);
  llvm::SmallString<128> path;
  ASSERT_FALSE(llvm::sys::fs::createTemporaryFile("stimulus", "csv", path));
  {
    std::error_code error;
    llvm::raw_fd_ostream file(path, error);
    file << "go,a,w0,ext0\n";
    for (int i = 0; i < 20000; ++i)
      file << "1,1,2,3\n";
    file << "1,1,2\n";
  }
  auto reader = CsvStimulusReader::open(path, interface);
  ASSERT_TRUE(bool(reader));
  StimulusRow row(interface);
  llvm::Expected<bool> more = true;
  while (more && *more)
    more = (*reader)->next(row);
  ASSERT_FALSE(bool(more));
  EXPECT_EQ(llvm::toString(more.takeError()),
            (path + ":20002: 3 fields where the header has 4").str());
  llvm::sys::fs::remove(path);
}

TEST(StimulusStreamTest, RandomRatesSetTheShareOfCycles) {
  PipelinePorts interface = makeInterface(100);
  struct Case {
    RandomRates rates;
  } cases[] = {
      {{0.75, 0.25, 1.0 / 32}}, {{1, 0, 0}}, {{0, 1, 1}}, {{0.5, 0.1, 0.9}}};
  for (const Case &c : cases) {
    constexpr unsigned kCycles = 20000;
    Stimulus stimulus = makeRandomStimulus(interface, kCycles, 3, c.rates);
    double shares[3] = {0, 0, 0};
    for (size_t t = 0; t < kCycles; ++t)
      for (unsigned s = 0; s < 3; ++s)
        shares[s] += stimulus.get(t, s).getBoolValue();
    double expected[3] = {c.rates.go, c.rates.stall, c.rates.reset};
    for (unsigned s = 0; s < 3; ++s)
      EXPECT_NEAR(shares[s] / kCycles, expected[s], 0.015) << "signal " << s;
  }
}

} // namespace
