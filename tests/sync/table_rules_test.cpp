// The table engine's decisions that need no server: which tables a run covers, which mode a
// table goes to, how a failing table is restarted, and the texts put into statements.
#include <gtest/gtest.h>

#include "dataaccess/packet/calendar.h"
#include "sync/cycle_table_outcomes.h"
#include "sync/table_mode_rules.h"
#include "sync/table_run_plan.h"
#include "sync/table_values.h"

namespace tarko::sync {
namespace {

using Names = std::vector<std::string>;

// Each row gives the forced, resumed and absent names put to PlanTableRun and the plan it must
// return. A forced list wins over the resume list and touches no resume row. Otherwise listed
// tables on the resume list that exist locally run, and if there are none the whole list runs
// afresh. Resume names match by exact letters, so OVST counts as stale, while forced names match
// in any case. In the last row ipt and lab are resumed with patient and lab absent: ipt makes it a
// resumed run, lab loses its row, and the absent tables join in list order.
TEST(TableRunPlan, ForcedListResumeListOrEverything) {
  const Names listed = {"ovst", "patient", "person", "ipt", "lab"};
  struct Case {
    const char* what;
    Names forced, resume, absent;
    ResumeListRole role;
    Names tables, deletes, adds;
  } cases[] = {
      {"forced, any letter case, unknown names ignored",
       {"PERSON", "ovst", "nosuch"},
       {"lab"},
       {},
       ResumeListRole::Forced,
       {"ovst", "person"},
       {},
       {}},
      {"forced, a table absent locally is still covered (it is reported)",
       {"lab"},
       {},
       {"lab"},
       ResumeListRole::Forced,
       {"lab"},
       {},
       {}},
      {"two of five left: only those, in list order",
       {},
       {"lab", "patient"},
       {},
       ResumeListRole::Resumed,
       {"patient", "lab"},
       {},
       {}},
      {"stale rows are deleted, the rest resumes",
       {},
       {"gone", "ipt"},
       {},
       ResumeListRole::Resumed,
       {"ipt"},
       {"gone"},
       {}},
      {"only stale rows: deleted, and the run starts afresh",
       {},
       {"gone", "OVST"},
       {},
       ResumeListRole::Fresh,
       listed,
       {"gone", "OVST"},
       listed},
      {"empty resume list: everything", {}, {}, {}, ResumeListRole::Fresh, listed, {}, listed},
      {"a fresh run never puts a table absent locally on the resume list",
       {},
       {},
       {"patient", "lab"},
       ResumeListRole::Fresh,
       listed,
       {},
       {"ovst", "person", "ipt"}},
      {"a resume list holding only an absent table: its row goes, every table runs",
       {},
       {"lab"},
       {"lab"},
       ResumeListRole::Fresh,
       listed,
       {"lab"},
       {"ovst", "patient", "person", "ipt"}},
      {"a resumed run also covers the absent tables, so each run names them",
       {},
       {"ipt", "lab"},
       {"patient", "lab"},
       ResumeListRole::Resumed,
       {"patient", "ipt", "lab"},
       {"lab"},
       {}},
  };
  for (const auto& c : cases) {
    const TableRunPlan plan = PlanTableRun(listed, c.forced, c.resume, c.absent);
    EXPECT_EQ(plan.role, c.role) << c.what;
    EXPECT_EQ(plan.tables, c.tables) << c.what;
    EXPECT_EQ(plan.resumeRowsToDelete, c.deletes) << c.what;
    EXPECT_EQ(plan.resumeRowsToAdd, c.adds) << c.what;
  }
  // With nothing listed there is nothing to run. The absent names are left out here, so the call
  // also covers their default.
  EXPECT_TRUE(PlanTableRun({}, {}, {}).tables.empty());
}

// Names are compared without regard to letter case: the listed Lab is found as the local lab, so
// only xray is absent. A local table outside the list, such as person, does not show up in the
// result.
TEST(TableRunPlan, AbsentTablesAreThoseTheLocalDatabaseLacks) {
  const Names listed = {"ovst", "Lab", "xray"};
  EXPECT_EQ(AbsentTables(listed, {"lab", "ovst", "person"}), Names{"xray"});
  // Local tables not read: nothing is known to be absent.
  EXPECT_TRUE(AbsentTables(listed, {}).empty());
}

TEST(CycleTableOutcomes, TheTablesARunDidNotSynchronizeWithTheirReasons) {
  CycleTableOutcomes outcomes;
  outcomes.Begin({"a", "b", "c", "d"});
  outcomes.Synchronized("a");
  outcomes.Failed("b", "not in the local database");
  outcomes.Failed("b", "a later word");  // the first reason stands
  outcomes.Synchronized("d");
  outcomes.Failed("e", "");  // not announced by the run, still accounted for
  // Table c was announced by Begin but got no outcome, so it is reported as unfinished. An empty
  // reason, as for e, is replaced by a general one, so a reported failure has a text to show.
  const std::vector<TableFailure> expected = {
      {"b", "not in the local database"}, {"c", "it did not finish"}, {"e", "it failed"}};
  EXPECT_EQ(outcomes.NotSynchronized(), expected);
  outcomes.Begin({});  // a new run forgets the last one
  EXPECT_TRUE(outcomes.NotSynchronized().empty());
}

// Mode 1 changes method between 500 and 501 rows. Mode 2 uses 200 below 1000 rows, unless the name
// contains "image"; from 1000 rows on, or for an image table, it takes param2 with blanks trimmed.
// A param2 that is empty, not a number, zero, negative or too large gives 1500: "99999999999" does
// not fit 32 bits. Other modes carry 0.
TEST(TableModeRules, ModeTable) {
  using Op = TableModeOperation;
  struct Case {
    int mode;
    int64_t rows;
    const char* table;
    const char* param2;
    TableModeChoice choice;
  } cases[] = {
      {1, 500, "lab", "", {Op::FullTableGuidField, 0}},
      {1, 501, "lab", "", {Op::IntegerKeySplit, 1500}},
      {1, 0, "lab", "", {Op::FullTableGuidField, 0}},
      {2, 999, "ovst", "700", {Op::IntegerKeySplit, 200}},
      {2, 999, "pt_image", "700", {Op::IntegerKeySplit, 700}},
      {2, 999, "pt_image", "", {Op::IntegerKeySplit, 1500}},
      {2, 999, "pt_IMAGE", "700", {Op::IntegerKeySplit, 200}},  // "image" is case-sensitive
      {2, 1000, "ovst", "700", {Op::IntegerKeySplit, 700}},
      {2, 1000, "ovst", " 700 ", {Op::IntegerKeySplit, 700}},
      {2, 1000, "ovst", "abc", {Op::IntegerKeySplit, 1500}},
      {2, 1000, "ovst", "0", {Op::IntegerKeySplit, 1500}},
      {2, 1000, "ovst", "-5", {Op::IntegerKeySplit, 1500}},
      {2, 1000, "ovst", "99999999999", {Op::IntegerKeySplit, 1500}},
      {3, 0, "ovst", "vstdate", {Op::ByDate, 0}},
      {4, 10, "person", "hcode", {Op::ByHN, 0}},
      {5, 10, "person", "", {Op::None, 0}},
      {0, 10, "person", "", {Op::None, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseTableMode(c.mode, c.rows, c.table, c.param2), c.choice)
        << c.mode << " " << c.rows << " " << c.table << " '" << c.param2 << "'";
  }
}

// The pause doubles with each failure, 1000, 2000, then 8000 at the fourth, and stops growing at
// 30000. The 40th failure checks that the cap holds where plain doubling would long have left the
// 32-bit range. By default the fifth failure is the last.
TEST(TableModeRules, RestartsAreBoundedAndBackOff) {
  TableRestartPolicy policy;
  EXPECT_EQ(policy.PauseAfterFailure(1), 1000);
  EXPECT_EQ(policy.PauseAfterFailure(2), 2000);
  EXPECT_EQ(policy.PauseAfterFailure(4), 8000);
  EXPECT_EQ(policy.PauseAfterFailure(40), 30000);
  EXPECT_FALSE(policy.GiveUpAfter(4));
  EXPECT_TRUE(policy.GiveUpAfter(5));
}

TEST(TableValues, WholeNumberTexts) {
  EXPECT_EQ(TextToInt64(" 12 "), 12);
  EXPECT_EQ(TextToInt64("+7"), 7);
  EXPECT_EQ(TextToInt64("-5"), -5);
  // The last text is a well-formed number but beyond 64 bits, so it must be refused like the
  // malformed ones and not be cut to fit.
  for (const char* bad : {"", "x", "1.5", "12a", "99999999999999999999"}) {
    try {
      TextToInt64(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  // This variant answers an unreadable text with the caller's fallback instead of throwing.
  EXPECT_EQ(ValueToInt64Or(packet::Value{std::string("x")}, -1), -1);
}

TEST(TableValues, TextsForStatementsAndLines) {
  EXPECT_EQ(FormatCount(1234567), "1,234,567");
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatPercent(100), "100.000");
  EXPECT_EQ(FormatPercent(1234.5678), "1,234.568");
  EXPECT_EQ(FormatPercent(0), "0.000");
  EXPECT_EQ(SqlDateText(packet::MakeTimestamp({{2026, 3, 7}, 13, 5, 0, 0})), "2026-03-07");
  EXPECT_TRUE(IsZeroTimestamp(ValueToTimestamp(packet::Value{})));
  // A null value and the zero timestamp are the same moment, so a missing date appears in a
  // statement as 1899-12-30.
  EXPECT_EQ(SqlDateText(ZeroTimestamp()), "1899-12-30");

  EXPECT_TRUE(IsPlainSqlName("ovst_2$"));
  for (const char* bad : {"", "a b", "a;drop", "`x`", "dw_1.ovst", "a'b"})
    EXPECT_FALSE(IsPlainSqlName(bad)) << bad;

  // Plain values stay readable; anything a quote rule or the parser could change is hex.
  EXPECT_EQ(SqlTextLiteral("ovst"), "\"ovst\"");
  EXPECT_EQ(SqlTextLiteral("\xca\xc7"), "\"\xca\xc7\"");
  // The hex digits are the text's own bytes: a, the quote and b are 61, 22 and 62. The _tis620
  // prefix tells the server which character set those bytes are in.
  EXPECT_EQ(SqlTextLiteral("a\"b"), "_tis620 X'612262'");
  EXPECT_EQ(SqlTextLiteral("a'\\"), "_tis620 X'61275C'");
  // Underscore and percent are wildcards in LIKE. Without the backslashes the pattern would also
  // match other names, such as e2eXvisit.
  EXPECT_EQ(SqlLikeExact("e2e_visit%"), "e2e\\_visit\\%");
}

}  // namespace
}  // namespace tarko::sync
