// The conversions between stored values and the texts that people and scripts see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EventFields.h"
#include "Output.h"
#include "RruleText.h"
#include "ServerUrl.h"
#include "SyncStatus.h"
#include "TextFields.h"
#include "TimeText.h"

namespace {

struct TimeRow {
    const char* text;
    const char* canonical;  // NULL: refused
    const char* compact;
};

TEST(TimeText, ReadsRfc3339AndDatesAndNothingElse) {
    const TimeRow rows[] = {
        {"2014-05-01T10:00:00Z", "2014-05-01T10:00:00Z", "20140501T100000Z"},
        {"2014-05-01T10:00:00+09:00", "2014-05-01T01:00:00Z", "20140501T010000Z"},
        {"2014-05-01t10:00:00.250-05:30", "2014-05-01T15:30:00Z", "20140501T153000Z"},
        {"2014-05-01", "2014-05-01", "20140501"},
        {"2012-02-29", "2012-02-29", "20120229"},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", "19691231T235959Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z", "99991231T235959Z"},
        {"", nullptr, nullptr},
        {"2013-02-29", nullptr, nullptr},
        {"2014-13-01", nullptr, nullptr},
        {"0000-01-01", nullptr, nullptr},
        {"2014-05-01T10:00:00", nullptr, nullptr},
        {"2014-05-01T24:00:00Z", nullptr, nullptr},
        {"2014-05-01T10:60:00Z", nullptr, nullptr},
        {"2014-05-01T10:00:00+24:00", nullptr, nullptr},
        {"2014-05-01T10:00:00Zx", nullptr, nullptr},
        {"2014-05-01T10:00:00.Z", nullptr, nullptr},
        {"20140501", nullptr, nullptr},
        {" 2014-05-01", nullptr, nullptr},
        {"-014-05-01", nullptr, nullptr},
    };
    for (const TimeRow& row : rows) {
        SCOPED_TRACE(row.text);
        const auto time = time_text::parseRfc3339(row.text);
        ASSERT_EQ(time.has_value(), row.canonical != nullptr);
        if (!time) continue;
        EXPECT_EQ(time_text::composeRfc3339(*time), row.canonical);
        EXPECT_EQ(time_text::composeCompact(*time), row.compact);
        EXPECT_EQ(time_text::parseCompact(row.compact), time);
    }
    for (const char* text :
         {"", "2014050", "20140532", "20140501T100000", "20140501T100000z", "20140501T100000Z0"}) {
        EXPECT_FALSE(time_text::parseCompact(text)) << text;
    }
}

struct RuleRow {
    const char* text;
    const char* canonical;  // NULL: refused
};

TEST(RruleText, ReadsWhatARecordCanKeepAndComposesItInOrder) {
    const RuleRow rows[] = {
        {"", ""},
        {"RRULE:", ""},
        {"FREQ=DAILY", "FREQ=DAILY"},
        {"RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=MO;COUNT=10",
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10"},
        {"COUNT=3;FREQ=DAILY;INTERVAL=1", "FREQ=DAILY;COUNT=3"},
        {"freq=weekly;until=20141231;wkst=su", "FREQ=WEEKLY;WKST=SU;UNTIL=20141231"},
        {"FREQ=MONTHLY;BYDAY=-1FR,2MO;UNTIL=20141231T235959Z",
         "FREQ=MONTHLY;BYDAY=-1FR,2MO;UNTIL=20141231T235959Z"},
        {"FREQ=YEARLY;BYSETPOS=-1;BYMONTH=1,12;BYWEEKNO=53;BYYEARDAY=-366;BYMONTHDAY=-31",
         "FREQ=YEARLY;BYMONTHDAY=-31;BYYEARDAY=-366;BYWEEKNO=53;BYMONTH=1,12;BYSETPOS=-1"},
        {"INTERVAL=2", nullptr},
        {"FREQ=HOURLY", nullptr},
        {"FREQ=DAILY;", nullptr},
        {"FREQ=DAILY;INTERVAL=0", nullptr},
        {"FREQ=DAILY;INTERVAL=99999999999", nullptr},
        {"FREQ=DAILY;COUNT=-1", nullptr},
        {"FREQ=DAILY;COUNT=3;UNTIL=20141231", nullptr},
        {"FREQ=DAILY;COUNT=3;COUNT=3", nullptr},
        {"FREQ=DAILY;UNTIL=20140230", nullptr},
        {"FREQ=DAILY;UNTIL=20141231T000000", nullptr},
        {"FREQ=DAILY;BYHOUR=3", nullptr},
        {"FREQ=WEEKLY;BYDAY=", nullptr},
        {"FREQ=WEEKLY;BYDAY=MO,", nullptr},
        {"FREQ=WEEKLY;BYDAY=54MO", nullptr},
        {"FREQ=YEARLY;BYMONTH=13", nullptr},
        {"FREQ=YEARLY;BYMONTH=-1", nullptr},
        {"FREQ=MONTHLY;BYMONTHDAY=0", nullptr},
        {"FREQ=MONTHLY;BYMONTHDAY=--1", nullptr},
        {"EXRULE:FREQ=DAILY", nullptr},
        {"weekly", nullptr},
    };
    for (const RuleRow& row : rows) {
        SCOPED_TRACE(row.text);
        RruleFields fields;
        std::string reason;
        ASSERT_EQ(rrule_text::parse(row.text, &fields, &reason), row.canonical != nullptr) << reason;
        if (row.canonical == nullptr) {
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(fields, RruleFields());
            continue;
        }
        EXPECT_EQ(rrule_text::compose(fields), row.canonical);
        RruleFields again;
        ASSERT_TRUE(rrule_text::parse(row.canonical, &again, &reason)) << reason;
        EXPECT_EQ(again, fields);
    }
}

struct UrlRow {
    const char* text;
    bool isAccepted;
    ServerUrl::Scheme scheme;
    int port;
};

TEST(ServerUrl, TakesHttpAddressesAndBareHosts) {
    using Scheme = ServerUrl::Scheme;
    const UrlRow rows[] = {
        {"pim.example", true, Scheme::kNone, 0},
        {"pim.example:8080", true, Scheme::kNone, 8080},
        {"https://pim.example", true, Scheme::kHttps, 0},
        {"http://127.0.0.1:4711/base/", true, Scheme::kHttp, 4711},
        {"https://[::1]:8443", true, Scheme::kHttps, 8443},
        {"", false, {}, 0},
        {"http://", false, {}, 0},
        {"ftp://pim.example", false, {}, 0},
        {"https://me:secret@pim.example", false, {}, 0},
        {"https://pim.example?token=1", false, {}, 0},
        {"https://pim.example:0", false, {}, 0},
        {"https://pim.example:65536", false, {}, 0},
        {"https://pim.example:http", false, {}, 0},
        {"https://pim example", false, {}, 0},
        {"https://[::1", false, {}, 0},
        {"https://[::1]x", false, {}, 0},
        {"-pim.example", false, {}, 0},
        {"pim.example\n", false, {}, 0},
    };
    for (const UrlRow& row : rows) {
        const auto url = ServerUrl::parse(row.text);
        ASSERT_EQ(url.has_value(), row.isAccepted) << row.text;
        if (!url) continue;
        EXPECT_EQ(url->scheme, row.scheme) << row.text;
        EXPECT_EQ(url->port, row.port) << row.text;
    }
}

TEST(TextFields, OnlyACompleteStoredColourIsShown) {
    EXPECT_EQ(text_fields::webColor("10.20.30.255"), "#0a141e");
    for (const char* text : {"", "10.20.30", "256.0.0.255", "1.2.3.4x", "a.b.c.d"}) {
        EXPECT_EQ(text_fields::webColor(text), "") << text;
    }
}

TEST(EventFields, AnExceptionDateIsAddedOnce) {
    EXPECT_EQ(event_fields::withDate("", "20140501"), "20140501");
    EXPECT_EQ(event_fields::withDate("20140501", "20140502"), "20140501, 20140502");
    EXPECT_EQ(event_fields::withDate("20140501,20140502", "20140502"), "20140501,20140502");
}

TEST(Output, ColumnsFitWhateverTheTextIs) {
    output::Table table({"A", "B"});
    table.add({"日本語", "x"});     // two columns a character
    table.add({"e\u0301te", "y"});  // an accent of its own takes none
    table.add({"a\x1b[31m\n\xff", "z"});
    EXPECT_EQ(table.text(),
              "A         B\n"
              "日本語    x\n"
              "e\u0301te       y\n"
              "a [31m \ufffd  z\n");
    // Cut in the middle of no character; a list where even that does not help.
    EXPECT_EQ(table.text(8),
              "A      B\n"
              "日本…  x\n"
              "e\u0301te    y\n"
              "a [3…  z\n");
    EXPECT_THAT(table.text(6), testing::HasSubstr("A: 日本語\nB: x\n\n"));
    EXPECT_EQ(output::wrapped("what to do about it", 12, 2), "  what to do\n  about it");
}

TEST(SyncStatus, APersonIsToldWhatIsWrongAndWhatToDo) {
    constexpr int64_t kNow = 1'400'000'000;
    SyncStatus status;
    status.account = 7;
    status.isServed = status.isEnabled = true;
    status.state = SYNC_AGENT_STATE_READY;
    status.lastSyncSec = kNow - 7300;
    status.nextSyncSec = kNow + 1900;
    status.pending = {3, 0};
    EXPECT_EQ(sync_status::toText({status}, 0, kNow),
              "ACCOUNT  KIND      STATE  LAST SYNC  NEXT SYNC  TO SEND  TO DELETE\n"
              "7        calendar  ready  2 h ago    in 31 min  3\n");

    struct AdviceRow {
        const char* name;
        void (*change)(SyncStatus&);
        const char* problem;
        const char* advice;
    };
    const AdviceRow rows[] = {
        {"token", [](SyncStatus& s) { s.state = SYNC_AGENT_STATE_UNAVAILABLE; }, "unavailable",
         "--refresh-token-file"},
        {"daemon", [](SyncStatus& s) { s.isServed = false; }, "no daemon", "start"},
        {"failure", [](SyncStatus& s) { s.failure = "no\nroute"; }, "calendar: no route", "doctor"},
        {"off", [](SyncStatus& s) { s.isEnabled = false; }, "off", ""},
    };
    for (const AdviceRow& row : rows) {
        SyncStatus changed = status;
        row.change(changed);
        EXPECT_THAT(sync_status::toText({changed}, 0, kNow), testing::HasSubstr(row.problem)) << row.name;
        EXPECT_THAT(sync_status::adviceFor(changed), testing::HasSubstr(row.advice)) << row.name;
        EXPECT_EQ(sync_status::adviceFor(changed).empty(), *row.advice == '\0') << row.name;
    }
}

}  // namespace
