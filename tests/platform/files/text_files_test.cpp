/*
 * Checks the reading and writing of text files against files held in memory, so that a full disk,
 * a read-only directory or a refused rename can be produced at will. The reading tests turn a
 * string into a TextReader and follow the position it has after numbers, characters and lines. The
 * writing tests take a TextWriter through write, flush and close, then look at which names exist
 * and what they hold. Failures end the program, and ErrorOf and ExitOf turn that end into a value
 * to compare.
 */
#include "platform/files/text_files.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/memory_files.h"
#include "platform/terminal/program_end.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::ErrorOf;
using testing::ExitOf;

// The reader keeps its own copy of the text, so the files may go.
TextReader ReaderOf(const std::string& text) {
  MemoryFiles files;
  files.Put("T", text);
  return TextReader(files.OpenForReading("T"));
}

// The expected outcome of one ReadNumber call: `value` is what the variable holds afterwards, also
// on a failure, where it must still hold the 7 it was given.
struct NumberCase {
  const char* text;
  bool ok;
  std::int32_t value;
};

TEST(TextReaderReadNumber, ReadsAsTheFormatSays) {
  // Blank or empty text is a success that gives 0, while a stray character or a number past 32
  // bits is a failure. The smallest value is written as -2147483647 - 1 because 2147483648 does
  // not fit an int, and the minus sign would only be applied to it afterwards.
  const NumberCase cases[] = {
      {"42", true, 42},
      {"  \t\r\n\n 42 = N", true, 42},
      {"-17\r\n", true, -17},
      {"+5\t", true, 5},
      {"0000000000042", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"", true, 0},
      {"  \r\n\t ", true, 0},
      {"2147483648", false, 7},
      {"99999999999999999999999", false, 7},
      {"12a", false, 7},
      {"1,5", false, 7},
      {"1.5", false, 7},
      {"-", false, 7},
      {"+-3", false, 7},
      {"The", false, 7},
      {"=", false, 7},
  };
  for (const NumberCase& c : cases) {
    TextReader reader = ReaderOf(c.text);
    std::int32_t value = 7;
    EXPECT_EQ(reader.ReadNumber(value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(TextReaderReadNumber, LeavesTheEndingCharacterForTheLine) {
  TextReader reader = ReaderOf("10000          = N\r\n400 = T\n");
  std::int32_t n = 0;
  ASSERT_TRUE(reader.ReadNumber(n));
  // The number ends at the blank after 10000 and that blank is still there to read. The SkipLine
  // that follows drops the rest, "= N", with its line end, so the next ReadNumber starts at 400.
  EXPECT_EQ(reader.ReadChar(), ' ');
  reader.SkipLine();
  std::int32_t t = 0;
  ASSERT_TRUE(reader.ReadNumber(t));
  EXPECT_EQ(n, 10000);
  EXPECT_EQ(t, 400);
  // Line ends count as blanks: the next number is looked for past them.
  reader.SkipLine();
  EXPECT_TRUE(reader.Eof());
}

TEST(TextReaderReadReal, RoundsTheDecimalTextOnceToSingle) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  // Exact comparison with a float literal works because both sides should be the single nearest to
  // the decimal text: 0.1 must equal 0.1f to the last bit. As with whole numbers, a failure leaves
  // the variable, here 9, untouched.
  const Case cases[] = {
      {"    1.500000  ", true, 1.5f},
      {"123456.750000  ", true, 123456.75f},
      {"0.100000", true, 0.1f},
      {"+2.5", true, 2.5f},
      {"-0.000001", true, -0.000001f},
      {"", true, 0.0f},
      {"1.5x", false, 9.0f},
      {"1,5", false, 9.0f},
      {"+-1", false, 9.0f},
      {"--1", false, 9.0f},
  };
  for (const Case& c : cases) {
    TextReader reader = ReaderOf(c.text);
    float value = 9.0f;
    EXPECT_EQ(reader.ReadReal(value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(TextReaderLines, ReadLineReadCharAndSkipLine) {
  // ReadLine stops at a line end without passing it, and ReadChar gives the carriage return but
  // stays before it, so it takes a SkipLine to get from each line to the next.
  TextReader reader = ReaderOf("header line\r\n*\r\n\r\nlast\nx");
  EXPECT_EQ(reader.ReadLine(), "header line");
  EXPECT_EQ(reader.ReadChar(), '\r');  // at the line end, not taken
  reader.SkipLine();
  EXPECT_EQ(reader.ReadChar(), '*');
  reader.SkipLine();
  EXPECT_EQ(reader.ReadChar(), '\r');  // an empty line
  reader.SkipLine();
  EXPECT_EQ(reader.ReadLine(), "last");  // a line feed alone ends a line too
  reader.SkipLine();
  EXPECT_EQ(reader.ReadChar(), 'x');
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadChar(), EndOfFileChar);
  EXPECT_EQ(reader.ReadLine(), "");
  reader.SkipLine();
  EXPECT_TRUE(reader.Eof());
}

TEST(TextReaderLines, ReadLineKeepsAtMost255Characters) {
  const std::string longLine(300, 'a');
  TextReader reader = ReaderOf(longLine + "\r\nnext");
  // The 45 characters beyond 255 still belong to the same line; SkipLine drops them together with
  // the line end.
  EXPECT_EQ(reader.ReadLine(), std::string(255, 'a'));
  reader.SkipLine();
  EXPECT_EQ(reader.ReadLine(), "next");
}

TEST(TextWriterWrite, WritesCrLfLineEndsThroughABuffer) {
  MemoryFiles files;
  TextWriter out(files, "ERASE.ME");
  // Width 12 with 6 decimals is enough for every value here: the last, 99999 * 0.25 = 24999.75,
  // prints as 24999.750000 and fills all twelve columns. That makes the size exactly 1200000 bytes
  // plus the two of the line end.
  for (int k = 0; k < 100000; ++k) out.WriteReal(k * 0.25, 12, 6);
  out.WriteLineEnd();
  out.Close();
  const std::string& written = files.Contents("ERASE.ME");
  EXPECT_EQ(written.size(), 12u * 100000u + 2u);
  EXPECT_EQ(written.substr(0, 24), "    0.000000    0.250000");
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  // 1.2 MB in pieces of 64 KiB, not a call per value.
  EXPECT_LE(files.WriteCalls(), 25u);
}

TEST(TextWriterFailures, EndTheProgramNamingTheFileAndTheReason) {
  MemoryFiles files;
  files.FailCreate("SIM.OUT", "Read-only file system");
  Error create = ErrorOf([&] { TextWriter out(files, "SIM.OUT"); });
  EXPECT_EQ(create.Number(), FileCreateError);
  EXPECT_EQ(create.Text(), "RUN TIME ERROR 5: cannot create the file \"SIM.OUT\": Read-only file system");

  // Each text is 14 bytes, so 20000 of them make 280000 and run into the limit of 100000. The part
  // that still fits stays in the file, because a direct writer does not take back what has gone
  // out.
  files.FailWritesAfter("ERASE.ME", 100000);
  Error write = ErrorOf([&] {
    TextWriter out(files, "ERASE.ME");
    for (int k = 0; k < 20000; ++k) out.WriteText("    1.500000  ");
    out.Close();
  });
  EXPECT_EQ(write.Number(), FileWriteError);
  EXPECT_EQ(write.Text(), "RUN TIME ERROR 101: cannot write the file \"ERASE.ME\": No space left on device");
  EXPECT_EQ(files.Contents("ERASE.ME").size(), 100000u);

  Error open = ErrorOf([&] { OpenTextOrEnd(files, "SIM.IN"); });
  EXPECT_EQ(open.Number(), FileOpenError);
  EXPECT_EQ(open.Text(), "RUN TIME ERROR 2: cannot open the file \"SIM.IN\": No such file or directory");
}

TEST(TextWriterReplace, PutsTheNewFileInPlaceOnlyWhenItIsComplete) {
  MemoryFiles files;
  files.Put("SIM.OUT", "old result");
  TextWriter out(files, "SIM.OUT", WriteMode::Replace);
  out.WriteText("new result");
  out.Flush();
  // Flushed but not closed: the old file is still the one of the name.
  EXPECT_EQ(files.Contents("SIM.OUT"), "old result");
  EXPECT_EQ(files.Contents(TemporaryNameOf("SIM.OUT")), "new result");
  out.Close();
  EXPECT_EQ(files.Contents("SIM.OUT"), "new result");
  EXPECT_EQ(files.Names(), std::vector<std::string>{"SIM.OUT"});

  TextWriter fresh(files, "NEW.IN", WriteMode::Replace);
  fresh.WriteLineEnd();
  fresh.Close();
  EXPECT_EQ(files.Contents("NEW.IN"), "\r\n");
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"NEW.IN", "SIM.OUT"}));
}

TEST(TemporaryNameOf, CannotBeTakenForAJobOrResultFile) {
  for (const std::string name : {"SIM.IN", "SIM.OUT", "A.IN.IN"}) {
    const std::string temporary = TemporaryNameOf(name);
    EXPECT_EQ(temporary.front(), '.') << name;
    EXPECT_NE(temporary.substr(temporary.size() - 3), ".IN") << name;
    EXPECT_NE(temporary.substr(temporary.size() - 4), ".OUT") << name;
  }
}

// Every way a replacing write can fail: the report names the file the user
// asked for and the system's reason, the older file stays whole and no
// temporary file is left behind.
TEST(TextWriterReplace, AFailureKeepsTheOlderFileAndLeavesNoTemporaryFile) {
  struct Case {
    const char* fault;
    void (*inject)(MemoryFiles&);
    int code;
    const char* report;
  };
  // The faults strike at successive steps: creating the temporary file, the first piece, a later
  // piece and the rename in Close. The texts come to 140000 bytes, so a limit of 70000 lets a
  // first piece of 64 KiB through and stops the second.
  const Case cases[] = {
      {"directory not writable", [](MemoryFiles& f) { f.SetReadOnly(); }, FileCreateError,
       "RUN TIME ERROR 5: cannot create the file \"SIM.OUT\": Read-only file system"},
      {"disk full in the first piece", [](MemoryFiles& f) { f.FailWritesAfter(TemporaryNameOf("SIM.OUT"), 10); },
       FileWriteError, "RUN TIME ERROR 101: cannot write the file \"SIM.OUT\": No space left on device"},
      {"disk full after a piece",
       [](MemoryFiles& f) { f.FailWritesAfter(TemporaryNameOf("SIM.OUT"), 70000, "File too large"); }, FileWriteError,
       "RUN TIME ERROR 101: cannot write the file \"SIM.OUT\": File too large"},
      {"rename refused", [](MemoryFiles& f) { f.FailRename("SIM.OUT", "Device or resource busy"); }, FileWriteError,
       "RUN TIME ERROR 101: cannot rename \".SIM.OUT.tmp\" to \"SIM.OUT\": Device or resource busy"},
  };
  for (const Case& c : cases) {
    MemoryFiles files;
    files.Put("SIM.OUT", "old result");
    c.inject(files);
    // The writer lives inside the lambda, so it is already destroyed when the checks below look
    // for a leftover temporary file.
    const Error exit = ErrorOf([&] {
      TextWriter out(files, "SIM.OUT", WriteMode::Replace);
      for (int k = 0; k < 10000; ++k) out.WriteText("    1.500000  ");
      out.Close();
    });
    EXPECT_EQ(exit.Number(), c.code) << c.fault;
    EXPECT_EQ(exit.Text(), c.report) << c.fault;
    EXPECT_EQ(files.Contents("SIM.OUT"), "old result") << c.fault;
    EXPECT_EQ(files.Names(), std::vector<std::string>{"SIM.OUT"}) << c.fault;
  }
}

TEST(TextWriterReplace, AnEndBeforeCloseRemovesTheTemporaryFile) {
  // A termination signal or a fatal error elsewhere unwinds through the
  // writer half-way.
  MemoryFiles files;
  files.Put("SIM.IN", "old job");
  const ProgramExit exit = ExitOf([&] {
    TextWriter out(files, "SIM.IN", WriteMode::Replace);
    out.WriteText("half a job");
    out.Flush();
    EndProgram(130);
  });
  EXPECT_EQ(exit.code, 130);
  EXPECT_EQ(files.Contents("SIM.IN"), "old job");
  EXPECT_EQ(files.Names(), std::vector<std::string>{"SIM.IN"});

  // A direct writer leaves what it flushed, as the value file must.
  ExitOf([&] {
    TextWriter out(files, "ERASE.ME");
    out.WriteText("    1.500000  ");
    out.Flush();
    EndProgram(130);
  });
  EXPECT_EQ(files.Contents("ERASE.ME"), "    1.500000  ");
}

// A file read whole is refused beyond its kind's size, with the reason,
// and what cannot be opened or read gives the system's.
TEST(ReadWholeFile, GivesTheBytesOrWhyNot) {
  MemoryFiles files;
  files.Put("small", "12345");
  files.Put("damaged", "123456789");
  files.FailReadsAfter("damaged", 4);
  struct Case {
    const char* name;
    std::size_t limit;
    bool read;
    const char* reasonOrBytes;
  };
  // The limit is inclusive: five bytes pass a limit of 5 and fail one of 4. For the damaged file
  // the limit is wide enough, so the read error after four bytes decides.
  for (const Case& c :
       {Case{"small", 5, true, "12345"},
        Case{"small", 4, false, "it holds more than 4 bytes, more than a file of its kind can"},
        Case{"missing", 5, false, "No such file or directory"}, Case{"damaged", 100, false, "Input/output error"}}) {
    // A failed read must not hand over a partial result, so the earlier content of `bytes` has to
    // survive even when some bytes could be read before the error.
    std::string bytes = "kept";
    std::string reason;
    EXPECT_EQ(ReadWholeFile(files, c.name, bytes, reason, c.limit), c.read) << c.name;
    EXPECT_EQ(c.read ? bytes : reason, c.reasonOrBytes) << c.name;
    if (!c.read) {
      EXPECT_EQ(bytes, "kept") << c.name;
    }
  }
}

}  // namespace
}  // namespace mirvo
