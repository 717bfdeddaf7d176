#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "base/instrumentcenter/Version.h"
#include "platform/utils/LogCenter.h"
#include "tools/inscenter/Output.h"
#include "tools/inscenter/Utf8.h"
#include "tools/inscenter/Verbs.h"

namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tooltest::linesOf;
using tooltest::Result;
using tooltest::run;
using tooltest::squeezed;
using tooltest::ToolTest;

TEST_F(ToolTest, AnswersFromEitherCenter) {
    struct Case {
        std::vector<std::string> arguments;
        std::string server;
        std::string client;
    };
    const std::vector<Case> cases{
        {{"get", "SH600000"}, "name         浦发银行\n", "name         浦发银行\n"},
        {{"has", "DCEa2705"}, "hasCode, hasFuture, hasFutureOption\n", "hasCode, hasFuture, hasFutureOption\n"},
        {{"has", "HGT00005"}, "hasCode\n", "hasCode, hasHkstock\n"},
        {{"has", "SH510050"}, "hasEtf, isStkOptionUndlCode\n", "hasEtf, isStkOptionUndlCode\n"},
        {{"list", "--market", "DCE"}, "a2705-C-100", "a2705-C-100"},
        {{"list", "--trader-type", "1024"}, "a2705-C-100", "a2705-C-100"},
        {{"mains", "--market", "DCE"}, "a2705", "a2705"},
        {{"mains", "--by-product"}, "a          DCEa2705\n", "a          DCEa2705\n"},
        {{"products"}, "a          DCE     豆一       1              1          0\n", "1          1\n"},
        {{"spreads"}, "inter-commodity  a2705     m2705\n", "inter-commodity  a2705     m2705\n"},
        {{"codes", "--today", "20260302"}, "ipo         SH730001    申购\n", "neeq        NEEQ430001\n"},
        {{"outer"}, "keeps no outer-market tables", "NYMEX   Nymex       CL         Crude        commodity\n"},
        {{"etf", "SH510051"}, "SH      浦发银行  600000       100\n", "SH      浦发银行  600000       100\n"},
        {{"etfs"}, "510050", "510050"},
        {{"bond", "220001"}, "22国债01", "22国债01"},
        {{"bonds"}, "22国债01", "22国债01"},
        {{"tenderbonds"}, "招标", "招标"},
        {{"counterparties"}, "对手方", "对手方"},
        {{"otc"}, "P1", "P1"},
        {{"otc", "--group", "2"}, "P1", "no OTC fund plans of group 2"},
        {{"issuances"}, "收益凭证", "收益凭证"},
        {{"issuanceprices"}, "keeps no price settings", "10.5"},
        {{"summary"},
         "DCE       Dalian Commodity Exchange                3  futures 2, futures options 1\n",
         "HK        Hong Kong                                2  HK 1, HGT 1, SGT 0\n"},
        {{"summary"}, "\nmarket by key   ", "\ninstruments      4096 "}};
    for (const Case& test : cases) {
        const Result server = ask(test.arguments);
        EXPECT_THAT(squeezed(server.out), HasSubstr(squeezed(test.server)));
        EXPECT_EQ(server.code, 0) << server.err;
        const Result client = askClient(test.arguments);
        EXPECT_THAT(squeezed(client.out), HasSubstr(squeezed(test.client)));
        EXPECT_EQ(client.code, 0) << client.err;
    }
    EXPECT_THAT(askClient({"interbank", "SH019547"}).out, HasSubstr("220001\n"));
    EXPECT_EQ(ask({"interbank", "SH019547"}).code, 1);
    EXPECT_THAT(ask({"products", "--jsonl"}).out, Not(HasSubstr(R"("productId":"")")));  // of records without one
}

/// Cells of a CSV line; quoted cells here hold no quotation marks.
std::size_t cellsOf(const std::string& line) {
    std::size_t cells = 1;
    bool quoted = false;
    for (const char character : line) {
        quoted = quoted != (character == '"');
        cells += !quoted && character == ',' ? 1 : 0;
    }
    return cells;
}

TEST_F(ToolTest, EveryVerbWritesValidJsonAndCsv) {
    const std::vector<std::vector<std::string>> verbs{{"summary"},
                                                      {"get", "SH600000", "DCEa2705"},
                                                      {"has", "SH600000"},
                                                      {"list", "--trader-type", "4"},
                                                      {"mains"},
                                                      {"mains", "--by-product"},
                                                      {"products"},
                                                      {"spreads"},
                                                      {"codes"},
                                                      {"outer"},
                                                      {"etf", "SH510050"},
                                                      {"etfs"},
                                                      {"bond", "BANK220001"},
                                                      {"bonds"},
                                                      {"interbank", "SH019547"},
                                                      {"tenderbonds"},
                                                      {"counterparties"},
                                                      {"otc"},
                                                      {"issuances"},
                                                      {"issuanceprices"}};
    for (std::vector<std::string> verb : verbs) {
        const bool client = verb.front() == "outer" || verb.front() == "interbank" || verb.front() == "issuanceprices";
        verb.insert(verb.end(), {"--format", "json"});
        std::istringstream json(client ? askClient(verb).out : ask(verb).out);
        std::size_t records = 0;
        simdjson::dom::parser parser;
        for (std::string line; std::getline(json, line); ++records) {
            EXPECT_TRUE(parser.parse(line).is_object()) << verb.front() << ": " << line;
        }
        EXPECT_GT(records, 0U) << verb.front();

        verb.back() = "csv";
        std::istringstream csv(client ? askClient(verb).out : ask(verb).out);
        std::string header;
        std::getline(csv, header);
        std::size_t rows = 0;
        for (std::string line; std::getline(csv, line); ++rows) {
            EXPECT_EQ(cellsOf(line), cellsOf(header)) << verb.front() << ": " << line;
        }
        EXPECT_EQ(rows, records) << verb.front();
    }
}

TEST_F(ToolTest, ExitCodeTellsWhatHappened) {
    EXPECT_EQ(ask({"get", "SH600000"}).code, 0);
    const Result missing = ask({"get", "SH600000", "SH999999", ""});
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.out, HasSubstr("浦发银行"));
    EXPECT_THAT(missing.err, HasSubstr("SH999999: not found\n"));
    EXPECT_EQ(ask({"has", std::string(10000, 'x'), "\xff\xfe"}).code, 1);

    write("instruments2.ndjson", "{\"market\":\"SH\"}\n");
    EXPECT_EQ(ask({"get", "SH600000"}).code, 3);
    EXPECT_EQ(ask({"get", "SH999999"}).code, 1);

    EXPECT_EQ(run({"summary", "--data", (day_.path() / "missing").string()}).code, 2);
    EXPECT_THAT(run({"summary", "--data", (day_.path() / "missing").string()}).err,
                HasSubstr("missing: cannot be read: No such"));
    write("rules.json", R"({"isShanghaiStockIPO": ["SH 730000"]})");
    const Result badRules = ask({"codes", "--rules", (day_.path() / "rules.json").string(), "--log"});
    EXPECT_FALSE(utils::CLogCenter::logEnabled()) << "the log is taken back where the rules are refused";
    EXPECT_EQ(badRules.code, 2);
    EXPECT_THAT(badRules.err, HasSubstr("rules.json"));

    for (const std::vector<std::string>& usage :
         std::vector<std::vector<std::string>>{{},
                                               {"frob"},
                                               {"get"},
                                               {"list"},
                                               {"list", "--trader-type", "two"},
                                               {"summary", "extra"},
                                               {"summary", "--format", "xml"},
                                               {"generate", "--size", "-5", "day"},
                                               {"summary", "--today", "today"},
                                               {"get", "X", "--center", "client"}}) {
        const Result bad = ask(usage);
        EXPECT_EQ(bad.code, 2) << bad.err;
        EXPECT_EQ(bad.out, "");
        EXPECT_THAT(bad.err, StartsWith("inscenter: "));
    }
    EXPECT_EQ(run({"get", "SH600000"}).code, 2) << "no snapshot given";
    for (const std::vector<std::string>& lone : {std::vector<std::string>{}, {"store"}}) {
        EXPECT_THAT(run(lone).err, StartsWith("inscenter: a command is required\n"));
    }
}

TEST_F(ToolTest, BothCentersTakeOneArgumentList) {
    const std::string store = (store_.path() / "db").string();
    const Result alone = ask({"get", "SH600000"});
    for (const std::vector<std::string>& center : {std::vector<std::string>{}, {"--center", "server"}}) {
        std::vector<std::string> arguments{"get", "SH600000", "--store", store};
        arguments.insert(arguments.end(), center.begin(), center.end());
        const Result result = ask(arguments);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, alone.out);
        EXPECT_THAT(result.err, HasSubstr("in-memory center does not use --store"));
    }
    EXPECT_EQ(ask({"get", "SH999999", "--store", store}).code, 1);
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_THAT(ask({"get", "SH600000", "--center", "client"}).err, HasSubstr("needs --store DIR"));
}

TEST_F(ToolTest, AStoreThatCannotBeWrittenIsNamedAndAnswersComeFromMemory) {
    std::ofstream(store_.path() / "db") << "a file";
    const Result found = askClient({"get", "SH600000"});
    EXPECT_EQ(found.code, 4);
    EXPECT_THAT(found.out, HasSubstr("浦发银行"));
    EXPECT_THAT(found.err,
                AllOf(HasSubstr("the store could not be written ("), HasSubstr(" databases, the first OvIns_")));
    EXPECT_EQ(askClient({"get", "SH999999"}).code, 1);
    const Result tour = ask({"tour", "--store", (store_.path() / "db").string()});
    EXPECT_EQ(tour.code, 4);
    EXPECT_THAT(tour.err, HasSubstr("the store could not be written ("));
    write("instruments2.ndjson", "{\"market\":\"SH\"}\n");
    EXPECT_EQ(askClient({"get", "SH600000"}).code, 4);
    EXPECT_EQ(askClient({"get", "SH999999"}).code, 1);
}

TEST_F(ToolTest, RulesAndDayHoldForOneRunOnly) {
    write("README.rules", R"({"isShanghaiStockIPO": ["SH:600000-600000"]})");
    const Result other = ask({"codes", "--rules", (day_.path() / "README.rules").string(), "--today", "19991110"});
    EXPECT_THAT(other.out, HasSubstr("SH600000"));
    EXPECT_THAT(other.out, Not(HasSubstr("SH730001")));
    EXPECT_THAT(ask({"codes", "--today", "20260302"}).out, HasSubstr("SH730001"));
    EXPECT_THAT(ask({"codes", "--today", "20260303"}).out, Not(HasSubstr("SH730001")));
}

TEST_F(ToolTest, TodayIsTheTradingDayThatAllRecordsName) {
    write("instruments2.ndjson", R"({"market":"SH","code":"730002","listingDate":"20260303","tradingDay":"20260303"})");
    const Result agreed = ask({"codes"});
    EXPECT_THAT(agreed.out, AllOf(HasSubstr("SH730002"), Not(HasSubstr("SH730001"))));
    EXPECT_EQ(agreed.err, "inscenter: today is 20260303, the trading day of the records; --today names another\n");
    const Result named = ask({"codes", "--today", "20260302"});
    EXPECT_THAT(named.out, AllOf(HasSubstr("SH730001"), Not(HasSubstr("SH730002"))));
    EXPECT_EQ(named.err, "");
    EXPECT_THAT(squeezed(ask({"tour", "--store", (store_.path() / "db").string()}).out),
                HasSubstr(" both 1: SH730002\n"));
    for (const auto& [file, record] : std::map<std::string, std::string>{
             {"instruments3.ndjson", R"({"market":"SH","code":"600009","tradingDay":"20260304"})"},
             {"etfs3.ndjson", R"({"exchid":"SH","etfcode":"510090","tradingday":"20260304"})"},
             {"otcfundplans3.ndjson", R"({"market":"SOTC","code":"P2","tradingDay":"20260304"})"},
             {"issuanceprices3.ndjson", R"({"code":"I2","tradingDay":"20260304"})"}}) {
        write(file, record);
        const Result split = ask({"codes"});
        EXPECT_THAT(split.out, Not(HasSubstr("SH730002"))) << file;
        EXPECT_EQ(split.err, "") << file;
        std::filesystem::remove(day_.path() / file);
    }
    const std::vector<std::string> samples = tooltest::linesOf(run({"--data", PM_SAMPLES, "codes"}).out);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](const auto& line) { return line.starts_with("ipo "); }),
              24);
}

TEST_F(ToolTest, SummaryTellsWhatAReloadReplacedAndRemoved) {
    const TemporaryStore open;
    const auto center = inscenter::makeCenter(inscenter::CenterKind::Client);
    std::ostringstream out;
    inscenter::Console console(out, false);
    inscenter::Snapshot snapshot;
    inscenter::readSnapshot(day_.path().string(), snapshot, console);
    const auto other = boost::make_shared<mxservice::CInstrumentDetail>(*snapshot.instruments.front());
    other->code = "600009";
    inscenter::load(*center, snapshot, console);
    inscenter::Snapshot next;
    next.instruments = {snapshot.instruments.front(), other, other};
    inscenter::load(*center, next, console);
    {
        const inscenter::Day day;
        inscenter::Output output(out, inscenter::Format::Csv);
        inscenter::Session session{*center, inscenter::CenterKind::Client, day, output, console};
        inscenter::showSummary(session, {});
    }
    for (const char* const line : {"received,3", "stored,2", "replaced,1", "removed,2", "outranked,1"}) {
        EXPECT_THAT(out.str(), HasSubstr(std::string("\nload,SH,") + line + "\r\n"));
    }
    EXPECT_THAT(out.str(), HasSubstr("\ndropped,SH600009,reason,a later record has the same key\r\n"));
}

TEST_F(ToolTest, SaysWhatOfASnapshotItSkippedCutAndIgnored) {
    std::string lines = "{\"market\":\"SH\",\"code\":\"1\",\"lotSize\":1.5,\"a\":0,\"filed\":\"SH\"}\n";
    std::string expected;
    const std::string file = "inscenter: " + (day_.path() / "instruments.ndjson").string();
    for (int i = 2; i < 24; ++i) {
        lines += "{\"market\":\"SH\",\"\\u001b[2J\":0}\n";
        expected += i < 22 ? file + ":" + std::to_string(i) + ": field code: missing\n" : "";
    }
    write("instruments.ndjson", lines);
    write("bonds.ndjson", "{\"bondCode\":\"1\",\"a\":0}\n");
    write("stocks.csv", "");
    const Result result = ask({"list", "--market", "SH"});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.err, "inscenter: " + (day_.path() / "stocks.csv").string() +
                              ": no catalogue file, skipped\ninscenter: " + (day_.path() / "bonds.ndjson").string() +
                              ": unknown key ignored: a\n" + expected + file + ": ... and 2 more lines skipped\n" +
                              file + ":1: field lotSize: 1.5 cut to 1\n" + file +
                              ": unknown keys ignored: a, \\x1B[2J\n");
}

TEST_F(ToolTest, EmptyAnswersSaySoInTables) {
    std::filesystem::remove(day_.path() / "etfs.ndjson");
    EXPECT_EQ(ask({"etfs"}).out, "no ETFs\n");
    EXPECT_EQ(ask({"etfs", "--format", "json"}).out, "");
    EXPECT_THAT(ask({"etfs", "--format", "csv"}).out, StartsWith("type,exchid,etfcode,"));
    EXPECT_THAT(linesOf(ask({"list", "--market", "BJ", "--format", "csv"}).out), ElementsAre(EndsWith(",filed\r")));
    EXPECT_THAT(ask({"get", "SH999999", "--format", "csv"}).out, StartsWith("market,code,name,"));
    EXPECT_EQ(ask({"list", "--market", "NYSE", "BJ"}).out, "no instruments of market NYSE, BJ\n");
    EXPECT_EQ(ask({"list", "--trader-type", "64"}).code, 0);
}

TEST_F(ToolTest, HelpStandsOnEveryLevel) {
    const Result top = run({"--help"});
    EXPECT_EQ(top.code, 0);
    for (const char* const verb : {"summary", "get", "list", "mains", "etf", "interbank", "generate"}) {
        EXPECT_THAT(top.out, HasSubstr(std::string("\n  ") + verb + " "));
        const Result help = run({verb, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_THAT(help.out, HasSubstr("Examples:\n  inscenter "));
        EXPECT_EQ(linesOf(run({"help", verb}).out).at(1), linesOf(help.out).at(1));
    }
    EXPECT_EQ(run({"help"}).out, top.out);
    EXPECT_EQ(run({"help", "store", "ls"}).out, run({"store", "ls", "--help"}).out);
    EXPECT_EQ(run({"help", "frob"}).code, 2);
    EXPECT_THAT(run({"help", "lst"}).err, HasSubstr("unknown command lst; did you mean list"));
    EXPECT_EQ(run({"--version"}).out, "inscenter " + std::to_string(PM_INSTRUMENTCENTER_VERSION_MAJOR) + '.' +
                                          std::to_string(PM_INSTRUMENTCENTER_VERSION_MINOR) + '.' +
                                          std::to_string(PM_INSTRUMENTCENTER_VERSION_PATCH) + '\n');
}

TEST_F(ToolTest, AnswerThatCannotBeWrittenIsAFailure) {
    const std::vector<std::string> arguments{"inscenter", "--data", day_.path().string(), "list", "--trader-type", "4"};
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ofstream full("/dev/full");
    std::ostringstream err;
    EXPECT_EQ(inscenter::runTool(static_cast<int>(argv.size()), argv.data(), full, err), 2);
    EXPECT_THAT(err.str(), HasSubstr("cannot be written"));
}

TEST(DisplayWidth, CountsTerminalColumns) {
    EXPECT_EQ(inscenter::displayWidth("abc"), 3U);
    EXPECT_EQ(inscenter::displayWidth("万科Ａ"), 6U);
    EXPECT_EQ(inscenter::displayWidth("ｱ·é"), 3U);               // half-width, ambiguous and precomposed letters
    EXPECT_EQ(inscenter::displayWidth("e\xCC\x81"), 1U);         // with a combining accent
    EXPECT_EQ(inscenter::displayWidth("\xF0\xA0\x80\x80"), 2U);  // an ideograph beyond the basic plane
    EXPECT_EQ(inscenter::displayWidth("\xE4\xBA"), 2U);          // two offending bytes, each shown as one sign
}

TEST_F(ToolTest, TableColumnsStandUnderEachOtherWithWideLetters) {
    const std::string table = ask({"list", "--trader-type", "1"}).out;
    std::istringstream lines(table);
    std::string header;
    std::getline(lines, header);
    const std::size_t column = header.find("listingDate");
    ASSERT_NE(column, std::string::npos) << table;
    std::size_t dated = 0;
    for (std::string line; std::getline(lines, line);) {
        for (const char* const date : {"19991110", "20260302"}) {
            const std::size_t found = line.find(date);
            if (found != std::string::npos) {
                EXPECT_EQ(inscenter::displayWidth(line.substr(0, found)), column) << table;
                ++dated;
            }
        }
    }
    EXPECT_EQ(dated, 2U) << table;
}

/// The output of `feed` with these words, which no secret may stand in.
Result askFeed(std::vector<std::string> words, int code) {
    const Result result = run(words);
    EXPECT_EQ(result.code, code) << ::testing::PrintToString(words) << result.err;
    EXPECT_EQ((result.out + result.err).find("SECRET"), std::string::npos) << result.out << result.err;
    return result;
}

TEST_F(ToolTest, AConfigurationOfServersIsWrittenWholeOrNotAtAll) {
#ifdef _WIN32  // which has no quotes in names, and no such rights as are looked at below
    const std::filesystem::path directory = store_.path() / "a feed";
#else
    const std::filesystem::path directory = store_.path() / "a \"feed\"";
#endif
    const std::vector<std::string> serve{"feed", "serve", directory.string()};
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"--peers", "foo,bar"},
             {"--peers", "a:6222,b:70000"},
             {"--peers", "a:6222,b c:6222"},
             {"--peers", "a:6222,a:6223"},
             {"--peers", "a:6222"},
             {"--peers", "a:4222,b:6222"},
             {"--peers", "a:6222,b:6222", "--tls-cert", "a.pem", "--tls-key", "a.key"},
             {"--name", "a b\"{"}}) {
        std::vector<std::string> words = serve;
        words.insert(words.end(), wrong.begin(), wrong.end());
        askFeed(words, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(directory));

    const Result served =
        askFeed({"feed", "serve", directory.string(), "--peers", "a:6222,b:6222,c:6222", "--jsonl"}, 0);
    EXPECT_NE(served.out.find("--server nats://a:4222,nats://b:4222,nats://c:4222 --user hosts --password-file "),
              std::string::npos)
        << served.out;
    std::map<std::string, std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream file(entry.path());
        texts[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file), {});
#ifndef _WIN32
        EXPECT_EQ(std::filesystem::status(entry.path()).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << entry.path();
#endif
    }
    EXPECT_EQ(texts.size(), 5U) << ::testing::PrintToString(texts);
    // A host may go from any of the servers to any other.
    for (const std::string user : {"publisher", "hosts"}) {
        const std::string password = texts[user + ".password"].substr(0, texts[user + ".password"].find('\n'));
        EXPECT_GE(password.size(), 24U);
        EXPECT_EQ(served.out.find(password), std::string::npos) << served.out;
        for (const char* const server : {"a.conf", "b.conf", "c.conf"}) {
            EXPECT_NE(texts[server].find("\"" + password + "\""), std::string::npos) << texts[server];
        }
    }
#ifndef _WIN32
    EXPECT_NE(texts["a.conf"].find("a \\\"feed\\\"/store"), std::string::npos) << texts["a.conf"];
#endif
    EXPECT_NE(askFeed(serve, 2).err.find("is there already"), std::string::npos) << "the passwords in use must not go";
}

TEST_F(ToolTest, FeedsSayWhatIsWrongBeforeAnyServerIsAsked) {
    askFeed({"feed", "changes"}, 2);
    askFeed({"feed", "serve"}, 2);
    askFeed({"--feed", "/a/directory", "summary"}, 2);
    askFeed({"--feed", "nats://127.0.0.1:1", "--data", "day", "summary"}, 2);
    askFeed({"--feed", "http://hosts:a/SECRET@127.0.0.1:1", "summary"}, 2);
    askFeed({"feed", "watch", "nats://hosts:SECRET@127.0.0.1:1"}, 2);
    const Result unread = askFeed({"--feed", "nats://hosts:SECRET@127.0.0.1:none", "summary"}, 2);
    if (unread.err.find("without feeds") != std::string::npos) {
        GTEST_SKIP() << "the rest needs them";
    }
    EXPECT_NE(unread.err.find("nats://127.0.0.1:none: "), std::string::npos) << unread.err;
    const std::string nowhere = (store_.path() / "nowhere").string();
    EXPECT_NE(askFeed({"feed", "status", "--user", "hosts", "--password-file", nowhere}, 2).err.find(nowhere + ": "),
              std::string::npos);
    askFeed({"feed", "status", "--user", "hosts"}, 2);

    const std::vector<std::string> publish{"feed",  "publish", day_.path().string(), "--server", "nats://127.0.0.1:1",
                                           "--day", "20260302"};
    askFeed(publish, 4);
    EXPECT_NE(askFeed({"feed", "changes", day_.path().string()}, 2).err.find("1 etfs"), std::string::npos);
    write("instruments2.ndjson", "{\"market\":\"SH\",\"code\":\"600001\",\"lotSize\":\"many\"}\n");
    const Result refused = askFeed(publish, 2);
    EXPECT_NE(refused.err.find("instruments2.ndjson:1: field lotSize"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--despite-issues"), std::string::npos) << refused.err;
    std::vector<std::string> despite = publish;
    despite.emplace_back("--despite-issues");
    askFeed(despite, 4);
}

}  // namespace
