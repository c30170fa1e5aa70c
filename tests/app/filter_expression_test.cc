// FILTER expressions: a table of expressions against a table of messages
// (each variable, each operator, precedence, NOT, parentheses, quoting,
// charsets), the part that decided, and the errors with their columns.
#include "app/filter_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf::test {
namespace {

// The expressions as the configuration reader hands them over: upper-cased
// (ASCII letters only in a file read as UTF-8), in a file read as UTF-8.
const Charset FileCharset = Charset::Utf8;
// "FILTER " ends at column 7.
constexpr size_t FirstColumn = 8;

const std::vector<FidoAddress> Own = {{2, 5020, 1, 0}, {1, 100, 7, 3}};

struct Message {
  const char* name;
  ScannedHeader header;
  std::string text;
  Charset charset;
  bool attached;
};

ScannedHeader Header(const std::string& from, FidoAddress fromAddress, const std::string& to,
                     FidoAddress toAddress, const std::string& subject,
                     Charset charset = Charset::Cp866) {
  ScannedHeader h;
  h.FromName = from;
  h.FromAddress = fromAddress;
  h.ToName = to;
  h.ToAddress = toAddress;
  h.Subject = subject;
  h.TextCharset = charset;
  return h;
}

// KOI8-R: "Павел Соколов", "Привет", "Отписаться от рассылки".
const std::string PavelKoi8 = "\xf0\xc1\xd7\xc5\xcc \xf3\xcf\xcb\xcf\xcc\xcf\xd7";
const std::string HelloKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";
const std::string UnsubscribeKoi8 =
    "\xef\xd4\xd0\xc9\xd3\xc1\xd4\xd8\xd3\xd1 \xcf\xd4 \xd2\xc1\xd3\xd3\xd9\xcc\xcb\xc9";
// The same words in UTF-8, as a configuration file writes them: "ПАВЕЛ",
// "привет", "отписаться", "СОКОЛОВ".
const std::string PavelUpperUtf8 = "\xd0\x9f\xd0\x90\xd0\x92\xd0\x95\xd0\x9b";
const std::string HelloUtf8 = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
const std::string UnsubscribeUtf8 =
    "\xd0\xbe\xd1\x82\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb0\xd1\x82\xd1\x8c\xd1\x81\xd1\x8f";
const std::string SokolovUtf8 = "\xd0\xa1\xd0\x9e\xd0\x9a\xd0\x9e\xd0\x9b\xd0\x9e\xd0\x92";

// The columns of the table below hold one answer per message, in this order.
const Message Messages[] = {
    // 0: the sysop's mail at an own address, asking off a list.
    {"Sysop", Header("Joe Sender", {2, 5020, 2, 0}, "Sysop", {2, 5020, 1, 0}, "Hello World"),
     "\x01MSGID: 2:5020/2 12345678\rPlease unsubscribe me.\rBye.\r", Charset::Cp866, false},
    // 1: a robot's mail to a point of an own address, with a file.
    {"Robot", Header("AreaFix", {1, 2, 3, 0}, "Bob Reader", {2, 5020, 1, 4}, "Re: your list (2)"),
     "\x01PID: Robot 1.0\rBuy cheap VIAGRA now\r\x01Via 1:2/3\r", Charset::Cp866, true},
    // 2: Cyrillic in KOI8-R from an own address, to a point that is own
    // itself.
    {"Cyrillic",
     Header(PavelKoi8, {2, 5020, 1, 0}, "Sysop Of Point", {1, 100, 7, 3}, HelloKoi8,
            Charset::Koi8R),
     "\x01"
     "CHRS: KOI8-R 2\r" +
         UnsubscribeKoi8 + "\r",
     Charset::Koi8R, false},
};

struct Case {
  std::string expression;
  std::string holds;  // '1' or '0' for each message, in table order
};

const Case Cases[] = {
    // Names and subjects: '=' takes the whole text with masks, '|' a piece.
    {"TONAME=SYSOP", "100"},
    {"TONAME=sysop", "100"},
    {"TONAME=SYS*", "101"},
    {"TONAME=S?SOP", "100"},
    {"TONAME=SYSO", "000"},
    {"TONAME|SYSO", "101"},
    {"TONAME|READ", "010"},
    {"FROMNAME=AREAFIX", "010"},
    {"FROMNAME|SEND", "100"},
    {"SUBJECT=HELLO*", "100"},
    {"SUBJECT|\"YOUR LIST (2)\"", "010"},
    {"SUBJECT=\"RE: YOUR LIST (2)\"", "010"},
    {"SUBJECT=\"HELLO WORLD\"", "100"},
    {"SUBJECT=HELLO", "000"},
    // Charsets: a pattern of the file against names in the message's charset.
    {"FROMNAME=" + PavelUpperUtf8 + "*", "001"},
    {"FROMNAME|" + SokolovUtf8, "001"},
    {"SUBJECT=" + HelloUtf8, "001"},
    {"TEXT|" + UnsubscribeUtf8, "001"},
    // Addresses with the address masks.
    {"TOADDR=2:5020/1", "100"},
    {"TOADDR=2:5020/1.*", "110"},
    {"TOADDR=2:5020/1.4", "010"},
    {"TOADDR=1:*", "001"},
    {"FROMADDR=1:2/3", "010"},
    {"FROMADDR=2:5020/*", "101"},
    {"FROMADDR=*", "111"},
    // Text and control lines.
    {"TEXT|UNSUBSCRIBE", "100"},
    {"TEXT|viagra", "010"},
    {"TEXT|\"CHEAP VIAGRA\"", "010"},
    {"TEXT|\"UNSUBSCRIBE ME.\"", "100"},
    {"TEXT|MSGID", "000"},
    {"TEXT|\"ME.BYE\"", "000"},
    {"KLUDGES|MSGID", "100"},
    {"KLUDGES|\"PID: ROBOT\"", "010"},
    {"KLUDGES|VIA", "010"},
    {"KLUDGES|VIAGRA", "000"},
    {"KLUDGES|CHRS", "001"},
    // Booleans, alone or as =TRUE and =FALSE.
    {"FILEATTACH", "010"},
    {"FILEATTACH=TRUE", "010"},
    {"FILEATTACH=FALSE", "101"},
    {"TOLOCALAKA", "101"},
    {"TOLOCALPOINT", "010"},
    {"FROMLOCALAKA", "001"},
    {"FROMLOCALPOINT", "000"},
    {"TOLOCALAKA OR TOLOCALPOINT", "111"},
    // NOT, AND, OR: NOT binds closest, then AND, then OR.
    {"NOT TONAME=SYSOP", "011"},
    {"NOT NOT TONAME=SYSOP", "100"},
    {"TONAME=SYSOP AND TOLOCALAKA", "100"},
    {"TONAME=SYSOP AND FILEATTACH", "000"},
    {"FILEATTACH OR TEXT|UNSUBSCRIBE", "110"},
    {"TOLOCALAKA OR FILEATTACH AND FROMLOCALAKA", "101"},
    {"(TOLOCALAKA OR FILEATTACH) AND FROMLOCALAKA", "001"},
    {"TOLOCALAKA OR (FILEATTACH AND FROMLOCALAKA)", "101"},
    {"NOT TOLOCALAKA AND FILEATTACH", "010"},
    {"NOT (TOLOCALAKA AND FILEATTACH)", "111"},
    {"NOT TONAME=SYSOP AND NOT FILEATTACH", "001"},
    {"NOT (TONAME=SYSOP OR FILEATTACH)", "001"},
    {"NOT FILEATTACH OR TOLOCALPOINT", "111"},
    {"((TOLOCALAKA))", "101"},
    {"TOLOCALAKA AND(NOT FROMLOCALAKA)", "100"},
    // Blanks before the operator are allowed; a quote is doubled inside
    // quotes.
    {"TONAME =SYSOP", "100"},
    {"SUBJECT|\"\"\"\"", "000"},
    {"SUBJECT|\"\"", "111"},
};

std::string HoldsFor(const FilterExpression& expression) {
  std::string holds;
  for (const Message& m : Messages) {
    GivenFilterMessage message(m.text, m.charset, m.attached);
    FilterFacts facts(m.header, Own, &message);
    holds += expression.Holds(facts) ? '1' : '0';
  }
  return holds;
}

TEST(FilterExpressionTest, EachExpressionHoldsForTheMessagesItDescribes) {
  for (const Case& c : Cases) {
    FilterExpression expression;
    std::string error;
    ASSERT_TRUE(expression.Parse(c.expression, FirstColumn, FileCharset, error))
        << c.expression << ": " << error;
    EXPECT_EQ(HoldsFor(expression), c.holds) << c.expression;
  }
}

// The text is read only for an expression that reaches a test of it.
class CountingMessage : public FilterMessage {
 public:
  int Reads = 0;

 protected:
  bool ReadAttached() override { return false; }
  void ReadText(std::string& text, Charset& charset) override {
    ++Reads;
    text = "Hello.\r";
    charset = Charset::Cp866;
  }
};

TEST(FilterExpressionTest, TheTextIsReadOnlyWhenATestReachesIt) {
  const struct {
    std::string expression;
    int reads;
  } cases[] = {
      {"TONAME=SYSOP", 0},
      {"TONAME=SYSOP AND TEXT|HELLO", 1},
      {"TONAME=NOBODY AND TEXT|HELLO", 0},
      {"TONAME=SYSOP OR TEXT|HELLO", 0},
      {"TEXT|HELLO AND KLUDGES|MSGID AND TEXT|BYE", 1},
  };
  const ScannedHeader header =
      Header("Joe Sender", {2, 5020, 2, 0}, "Sysop", {2, 5020, 1, 0}, "Hi");
  for (const auto& c : cases) {
    FilterExpression expression;
    std::string error;
    ASSERT_TRUE(expression.Parse(c.expression, FirstColumn, FileCharset, error)) << error;
    CountingMessage message;
    FilterFacts facts(header, Own, &message);
    expression.Holds(facts);
    expression.Why(facts);
    EXPECT_EQ(message.Reads, c.reads) << c.expression;
    EXPECT_EQ(expression.ReadsText(), c.expression.find("TEXT") != std::string::npos ||
                                          c.expression.find("KLUDGES") != std::string::npos)
        << c.expression;
  }
}

TEST(FilterExpressionTest, WhyNamesThePartThatDecided) {
  const struct {
    std::string expression;
    std::string why;  // for message 0
  } cases[] = {
      {"TEXT|UNSUBSCRIBE", "TEXT has \"UNSUBSCRIBE\""},
      {"TONAME=SYSOP AND TOLOCALAKA", "TONAME is \"SYSOP\" and TOLOCALAKA"},
      {"FILEATTACH OR TEXT|UNSUBSCRIBE", "TEXT has \"UNSUBSCRIBE\""},
      {"TONAME=SYS* OR FILEATTACH", "TONAME is \"SYS*\""},
      {"NOT FILEATTACH", "not FILEATTACH"},
      {"FILEATTACH=FALSE", "not FILEATTACH"},
      {"NOT (FROMNAME=AREAFIX OR TOLOCALPOINT)",
       "FROMNAME is not \"AREAFIX\" and not TOLOCALPOINT"},
      {"NOT SUBJECT|SPAM AND TOADDR=2:5020/*", "SUBJECT lacks \"SPAM\" and TOADDR is 2:5020/*"},
  };
  const Message& m = Messages[0];
  for (const auto& c : cases) {
    FilterExpression expression;
    std::string error;
    ASSERT_TRUE(expression.Parse(c.expression, FirstColumn, FileCharset, error)) << error;
    GivenFilterMessage message(m.text, m.charset, m.attached);
    FilterFacts facts(m.header, Own, &message);
    ASSERT_TRUE(expression.Holds(facts)) << c.expression;
    EXPECT_EQ(expression.Why(facts), c.why) << c.expression;
  }
}

TEST(FilterExpressionTest, AnExpressionThatCannotBeReadIsNamedWithItsColumn) {
  const struct {
    std::string expression;
    std::string error;
  } cases[] = {
      // Columns count from the line's first byte; the expression starts at 8.
      {"TONAME=SYSOP AND (TOLOCALAKA OR TOLOCALPOINT", "unbalanced parenthesis at column 25"},
      {"(TONAME=X))", "unbalanced parenthesis at column 18"},
      {")", "unbalanced parenthesis at column 8"},
      {"()", "a test is missing at column 9"},
      {"FOO=1", "unknown variable FOO at column 8"},
      {"TONAME=X AND AREA=Y", "unknown variable AREA at column 21"},
      {"TONAME=",
       "a pattern is missing after = at column 15 (a pattern follows its operator without a "
       "blank; one with blanks is quoted)"},
      {"TONAME= SYSOP",
       "a pattern is missing after = at column 15 (a pattern follows its operator without a "
       "blank; one with blanks is quoted)"},
      {"TONAME", "an operator (= or |) is missing after TONAME at column 14"},
      {"TEXT=SPAM", "TEXT takes only | (a search for the pattern) at column 12"},
      {"KLUDGES=X", "KLUDGES takes only | (a search for the pattern) at column 15"},
      {"TOADDR|2:5020", "TOADDR takes only = at column 14"},
      {"FILEATTACH|X", "FILEATTACH takes only = at column 18"},
      {"FILEATTACH=YES", "TRUE or FALSE expected after FILEATTACH= at column 19"},
      {"TOADDR=2:50*0/1", "unreadable address 2:50*0/1 at column 15"},
      {"TOADDR=SYSOP", "unreadable address SYSOP at column 15"},
      {"FROMADDR=5020/1", "the address 5020/1 has no zone at column 17"},
      {"TONAME=X TONAME=Y", "AND or OR expected at column 17"},
      {"TONAME=X AND", "a test is missing at column 20, at the end of the expression"},
      {"NOT", "a test is missing at column 11, at the end of the expression"},
      {"AND TONAME=X", "a test is missing before AND at column 8"},
      {"TONAME=X OR OR TONAME=Y", "a test is missing before OR at column 20"},
      {"SUBJECT|\"ABC", "unterminated quote at column 16"},
      {"SUBJECT|AB\"C\"", "a quote inside a pattern at column 18 (quote the whole pattern)"},
      {"(TONAME=X TONAME=Y)", "AND, OR or ) expected at column 18"},
      {"=X", "a variable is missing at column 8"},
      {"   ", "the expression is empty at column 11"},
  };
  for (const auto& c : cases) {
    FilterExpression expression;
    std::string error;
    EXPECT_FALSE(expression.Parse(c.expression, FirstColumn, FileCharset, error)) << c.expression;
    EXPECT_EQ(error, c.error) << c.expression;
  }
}

TEST(FilterExpressionTest, TheLineIsSplitAtTheFirstCommaOutsideQuotes) {
  const struct {
    std::string rest;
    std::string destination;
    std::string fault;
  } cases[] = {
      {"SUBJECT|\"A, B\", MA", "MA", ""},
      {"TONAME=X,MA | MB", "MA | MB", ""},
      {"TONAME=X , KILL", "KILL", ""},
      {"TONAME=X", "", "no comma after the expression: the rule has no destination"},
      {"TONAME=X,  ", "", "nothing after the comma: the rule has no destination"},
      {", MA", "MA", "the expression is empty at column 8"},
  };
  for (const auto& c : cases) {
    FilterExpression condition;
    std::string destination;
    EXPECT_EQ(ReadFilterLine(c.rest, FirstColumn, FileCharset, condition, destination), c.fault)
        << c.rest;
    if (c.fault.empty()) {
      EXPECT_EQ(destination, c.destination) << c.rest;
    }
  }
}

}  // namespace
}  // namespace qf::test
