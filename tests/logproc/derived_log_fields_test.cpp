// Derived log fields and the SearchEngines, Spiders and Worms tables: each rule on the values
// that matter, the tables written once and read once per task, and a bad row reported.
#include <GeoIP.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/read_config_file.h"
#include "format_fixture.h"
#include "logproc/entry_rules.h"
#include "logproc/logproc_state.h"
#include "logproc/search_tables.h"
#include "sources/sources_state.h"

namespace fs = std::filesystem;

namespace {
std::atomic<int> resolver_lookups{0};
std::atomic<bool> file_mappings_fail{false};
}  // namespace

// Every mapping that this program makes, libgeoip's too, passes here; a test can make those of
// files fail as they do once the address space is used up. ThreadSanitizer maps its own memory
// through mmap before anything here can run: its builds keep the library's.
#if !defined(__SANITIZE_THREAD__)
extern "C" void* mmap(void* address, size_t size, int protection, int flags, int descriptor, off_t offset) noexcept {
    if (descriptor >= 0 && file_mappings_fail.load()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    using map_function = void* (*)(void*, size_t, int, int, int, off_t);
    static const auto map = reinterpret_cast<map_function>(dlsym(RTLD_NEXT, "mmap"));
    return map(address, size, protection, flags, descriptor, offset);
}
#endif

// Every lookup by name that this program makes, libgeoip's too, is counted on its way to the
// resolver.
extern "C" int gethostbyname_r(const char* name, hostent* result, char* buffer, size_t size, hostent** found,
                               int* error) {
    resolver_lookups.fetch_add(1);
    using lookup_function = int (*)(const char*, hostent*, char*, size_t, hostent**, int*);
    static const auto resolver = reinterpret_cast<lookup_function>(dlsym(RTLD_NEXT, "gethostbyname_r"));
    return resolver(name, result, buffer, size, found, error);
}

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A web log of tab-separated columns: host, date/time, page, referrer, agent, size; in a data
// directory of its own (the tables and the country database are written there).
struct derived_task : data_directory, format_task {
    derived_task() {
        const struct {
            const char* name;
            const char* type;
            const char* dividers;
        } fields[] = {{"hostname", "host", "."},  {"date/time", "date/time", ""}, {"page", "page", "/?"},
                      {"referrer", "url", "/"},   {"agent", "agent", ""},        {"size", "size", ""}};
        int32_t index = 1;
        for (const auto& f : fields) {
            auto field = std::make_unique<log_field_info>(&ctx.globals, &ctx.config);
            field->set_log_field(f.name, f.type, index++, 0, f.dividers, true, false, false, false);
            append_log_field(t, std::move(field));
        }
        set_string_option(t, "log_field_separator", 0, "\t");
        set_string_option(t, "log_date_format", 0, "dd/mmm/yyyy:hh:mm:ss");
        set_string_option(t, "log_time_format", 0, "dd/mmm/yyyy:hh:mm:ss");
        ready_to_parse();
    }
    // The line made of the given columns, the others "-".
    std::string line(const char* host = "-", const char* date = "10/Oct/2004:13:55:36", const char* page = "/",
                     const char* referrer = "-", const char* agent = "-", const char* size = "0") {
        return std::string(host) + "\t" + date + "\t" + page + "\t" + referrer + "\t" + agent + "\t" + size;
    }
    std::string derived(const std::string& text, const char* field) {
        log_entry entry(t);
        entry.set_log_entry_line(t, text);
        return value(entry, field);
    }
};

TEST(DerivedFields, DateParts) {
    struct Case {
        const char* date;
        const char* hour;
        const char* weekday;
        const char* day_of_year;
        const char* week_of_year;
    };
    const Case cases[] = {
        {"01/Jan/2004:00:10:00", "midnight - 1:00 AM", "Thu", "0", "0"},
        {"31/Dec/2004:12:00:00", "noon - 1:00 PM", "Fri", "365", "52"},
        {"31/Dec/2003:23:59:59", "11:00 PM - midnight", "Wed", "364", "52"},
        {"01/Mar/2004:11:00:00", "11:00 AM - noon", "Mon", "60", "8"},
        // The leap day counts from March on, not in February.
        {"01/Feb/2004:11:00:00", "11:00 AM - noon", "Sun", "31", "4"},
        {"29/Feb/2004:11:00:00", "11:00 AM - noon", "Sun", "59", "8"},
        {"01/Mar/2003:11:00:00", "11:00 AM - noon", "Sat", "59", "8"},
    };
    derived_task task;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const std::string line = task.line("-", c.date);
        EXPECT_EQ(task.derived(line, "hour of day"), c.hour);
        EXPECT_EQ(task.derived(line, "day of week").substr(0, 3), c.weekday);
        EXPECT_EQ(task.derived(line, "day of year"), c.day_of_year);
        EXPECT_EQ(task.derived(line, "week of year"), c.week_of_year);
    }
}

TEST(DerivedFields, FileType) {
    struct Case {
        const char* page;
        const char* want;
    };
    const Case cases[] = {
        {"/dir/index.html", "HTML"},  {"/page.html?x=1.gif", "HTML"}, {"/x.verylongext", "(no type)"},
        {"/a.b/c", "(no type)"},      {".gif", "(no type)"},          {"/.gif", "GIF"},
        {"/v1.2", "(no type)"},       {"/", "(no type)"},             {"/archive.tar.gz", "GZ"},
    };
    derived_task task;
    for (const Case& c : cases)
        EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", c.page), "file type"), c.want) << c.page;
}

TEST(DerivedFields, SizeRangeIsSixtyFourBit) {
    struct Case {
        const char* size;
        const char* want;
    };
    const Case cases[] = {
        {"1024", "1k - 10k"},         {"1023", "100 bytes - 1k"},  {"-", "0 - 10 bytes"},
        {"9", "0 - 10 bytes"},        {"10", "10 bytes - 100 bytes"}, {"1073741823", "100M - 1G"},
        {"5000000000", "more than 1G"}, {"99999999999999999999999", "more than 1G"}, {"12k", "0 - 10 bytes"},
    };
    derived_task task;
    for (const Case& c : cases)
        EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", "/", "-", "-", c.size), "size range"), c.want)
            << c.size;
}

TEST(DerivedFields, BrowserAndOperatingSystem) {
    struct Case {
        const char* agent;
        const char* browser;
        const char* os;
        const char* summary;
    };
    const Case cases[] = {
        {"-", "unspecified/unknown", "unspecified", "unspecified (unspecified)"},
        {"Java1.3.0", "Java/1.3.0", "unknown/spider", "Java 1.3.0"},
        {"Lynx/2.8.4rel.1 libwww-FM/2.14", "Lynx/2.8.4rel.1", "unknown/spider", "Lynx 2.8.4rel.1"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Internet Explorer/6.0", "Windows XP",
         "Internet Explorer 6.0 (Windows XP)"},
        {"Mozilla/4.08 [en] (X11; I; Linux 2.4.20 i686)", "Netscape Navigator/4.08", "Linux",
         "Netscape Navigator 4.08 (Linux)"},
        {"Mozilla/4.0 (compatible; MSIE 5.5; AOL 7.0; Windows 98)", "America Online/7.0", "Windows 98",
         "America Online 7.0 (Windows 98)"},
        {"Some+Tool", "unknown/unknown", "unknown/spider", "Some Tool"},
    };
    derived_task task;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, task.line("-", "10/Oct/2004:13:55:36", "/", "-", c.agent));
        EXPECT_EQ(task.value(entry, "web browser"), c.browser);
        EXPECT_EQ(task.value(entry, "operating system"), c.os);
        EXPECT_EQ(task.value(entry, "agent"), c.summary);
    }
}

// An agent's answers are remembered by its text: the same text gives the same answers in any
// order, texts that differ only where the rules rewrite them ('+') are told apart, and a memo
// that filled up and started again, or was given back, still answers right.
TEST(DerivedFields, RememberedAgentsKeepEachTextsAnswers) {
    derived_task task;
    std::vector<std::string> agents = {"Some+Tool", "Some Tool", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
                                       "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)", "Googlebot/2.1", "-"};
    for (int k = 0; k < 4200; ++k) agents.push_back("Tool" + std::to_string(k) + "/" + std::to_string(k % 7));
    const auto answers = [&task](const std::string& agent) {
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, task.line("-", "10/Oct/2004:13:55:36", "/", "-", agent.c_str()));
        // One after another: the browser's rule turns the agent field into the summary.
        const std::string browser = task.value(entry, "web browser");
        const std::string os = task.value(entry, "operating system");
        return browser + "|" + os + "|" + task.value(entry, "agent");
    };
    std::vector<std::string> first;
    for (const std::string& agent : agents) first.push_back(answers(agent));
    EXPECT_EQ(first[0], "unknown/unknown|unknown/spider|Some Tool");
    EXPECT_EQ(first[1], first[0]);
    EXPECT_EQ(first[2], "Internet Explorer/6.0|Windows XP|Internet Explorer 6.0 (Windows XP)");
    EXPECT_EQ(first[3], "Internet Explorer/6.0|Windows 98|Internet Explorer 6.0 (Windows 98)");
    EXPECT_EQ(first[4].substr(0, 9), "(spider)|");
    EXPECT_EQ(first[7], "Tool1/1|unknown/spider|Tool1 1");
    for (size_t k = agents.size(); k-- > 0;) ASSERT_EQ(answers(agents[k]), first[k]) << agents[k];
    // A thread that gave its memo back makes it again and answers the same.
    forget_recent_lines(task.t);
    for (size_t k = 0; k < agents.size(); k += 7) ASSERT_EQ(answers(agents[k]), first[k]) << agents[k];
}

TEST(DerivedFields, SpiderAndWorm) {
    derived_task task;
    const std::string robot = task.line("-", "10/Oct/2004:13:55:36", "/", "-", "Googlebot/2.1 (+http://x) Slurp");
    EXPECT_EQ(task.derived(robot, "spider"), "Yahoo! Slurp");  // the earlier row of two that occur
    EXPECT_EQ(task.derived(robot, "web browser"), "(spider)");
    EXPECT_EQ(task.derived(task.line(), "spider"), "(not a spider)");

    struct Case {
        const char* page;
        const char* worm;
    };
    const Case worms[] = {{"/scripts/root.exe?/c+dir", "Nimda"},
                          {"/default.ida?NNNN", "Code Red"},
                          {"/MSADC/root.exe/_vti_inf.html", "unknown"},  // the later row of two wins
                          {"/index.html", "(not a worm)"}};
    for (const Case& c : worms)
        EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", c.page), "worm"), c.worm) << c.page;
}

// A derived value is decoded like any stored value when its text holds a '%': a text of the
// language, a part of the agent (the agent is decoded first, its browser again).
TEST(DerivedFields, ADerivedTextWithAPercentSignIsDecoded) {
    struct Case {
        const char* name;
        const char* no_worm;  // the language's NO_WORM (null: its own)
        const char* agent;
        const char* field;
        const char* want;
    };
    const Case cases[] = {
        {"the language's text for no worm", "none%21", "-", "worm", "none!"},
        {"a browser named by the agent", nullptr, "Tool%2541/1", "web browser", "ToolA/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_task task;
        if (c.no_worm) set_language_variable(task.t, "NO_WORM", c.no_worm);
        EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", "/", "-", c.agent), c.field), c.want);
    }
}

// The spider field's answer is remembered with the agent's other answers: an agent met before
// the Spiders table is read again gets the new table's answer, on the spider field alone and
// beside the browser.
TEST(DerivedFields, TheSpiderOfAKnownAgentFollowsTheTableReadLast) {
    derived_task task;
    std::ofstream(task.scratch / "Spiders") << "\"A\" \"alpha\"\n";
    const std::string line = task.line("-", "10/Oct/2004:13:55:36", "/", "-", "Tool/1 alpha beta");
    EXPECT_EQ(task.derived(line, "spider"), "A");
    EXPECT_EQ(task.derived(line, "web browser"), "(spider)");
    std::ofstream(task.scratch / "Spiders") << "\"B\" \"beta\"\n\"A\" \"alpha\"\n";
    logproc_task(task.t).spiders_loaded = false;
    EXPECT_EQ(task.derived(line, "spider"), "B");
    std::ofstream(task.scratch / "Spiders") << "\"C\" \"gamma\"\n";
    logproc_task(task.t).spiders_loaded = false;
    EXPECT_EQ(task.derived(line, "web browser"), "Tool/1");
    EXPECT_EQ(task.derived(line, "spider"), "(not a spider)");
}

TEST(DerivedFields, SearchEngineAndPhrase) {
    struct Case {
        const char* referrer;
        const char* engine;
        const char* phrase;
    };
    const Case cases[] = {
        {"http://www.google.com/search?hl=en&q=New+York%22", "Google", "new york"},
        {"http://www.google.com/search?q=cache:abc:example.com/+vantrel+logs", "Google", "vantrel logs"},
        {"http://search.yahoo.com/bin/search?p=Log++Analysis", "Yahoo", "log  analysis"},
        {"http://www.google.com/q=nothing", "(no search engine)", "(no search phrase)"},
        {"http://www.example.com/?q=x", "(no search engine)", "(no search phrase)"},
        {"http://www.dogpile.com/search?q=catsbrand=infospace", "InfoSpace", "cats"},
        {"http://www.dogpile.com/search?q=cats&brand=x", "Dogpile", "cats"},
        // Bytes past ASCII go to the regular expression library, compiled on this first need.
        {"http://www.google.com/search?q=Caf\xc3\xa9&x=1", "Google", "caf\xc3\xa9"},
    };
    derived_task task;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.referrer);
        const std::string line = task.line("-", "10/Oct/2004:13:55:36", "/", c.referrer);
        EXPECT_EQ(task.derived(line, "search engine"), c.engine);
        EXPECT_EQ(task.derived(line, "search phrase"), c.phrase);
    }
}

TEST(DerivedFields, DomainAndReferrerDescriptions) {
    derived_task task;
    const std::pair<const char*, const char*> hosts[] = {
        {"www.example.co", "Colombia (co)"}, {"www.example.edu", "Educational (edu)"},
        {"host.example.xx", "unknown"},     {"localhost", "unknown"}};
    for (const auto& [host, want] : hosts) EXPECT_EQ(task.derived(task.line(host), "domain description"), want) << host;
    const std::pair<const char*, const char*> referrers[] = {{"http://www.example.de/page.html", "Germany (de)"},
                                                             {"https://shop.example.com/", "Commercial (com)"},
                                                             {"www.example.com/page", "(not a URL)"}};
    for (const auto& [referrer, want] : referrers)
        EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", "/", referrer), "referrer description"), want)
            << referrer;
}

// Referrers that name no host, each asked twice in a row and then in turns with others, keep
// their own descriptions.
TEST(DerivedFields, ReferrersWithoutAHostInTurnsAreEachDescribedByTheirText) {
    derived_task task;
    const std::pair<const char*, const char*> referrers[] = {{"(no referrer)", "(no referrer)"},
                                                             {"www.example.com/page", "(not a URL)"},
                                                             {"(no referrer)", "(no referrer)"},
                                                             {"http://www.example.de", "(not a URL)"},
                                                             {"http://www.example.de/x", "Germany (de)"},
                                                             {"(no referrer)", "(no referrer)"}};
    for (int round = 0; round < 2; ++round)
        for (const auto& [referrer, want] : referrers)
            for (int again = 0; again < 2; ++again)
                EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", "/", referrer), "referrer description"),
                          want)
                    << referrer << " round " << round;
}

// Hosts far more than the kept ones, asked in turns, each get their own descriptions; IP
// numbers take the run's text, a number without a dot is no IP number.
TEST(DerivedFields, DescriptionsOfHostsInTurnsAreEachHostsOwn) {
    derived_task task;
    sources_task(task.t).ip_address_text = sstring("IP address");
    const struct {
        const char* ending;
        const char* domain;
        const char* referrer;
    } kinds[] = {{".example.de", "Germany (de)", "Germany (de)"},
                 {".example.com", "Commercial (com)", "Commercial (com)"},
                 {".example.xx", "unknown", "Unknown"},
                 {"", "IP address", "IP address"}};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 300; ++i) {
            const auto& kind = kinds[i % 4];
            const std::string host =
                *kind.ending ? "h" + std::to_string(i) + kind.ending : "10.0." + std::to_string(i) + ".1";
            const std::string referrer = "http://" + host + "/p" + std::to_string(round);
            const std::string line = task.line(host.c_str(), "10/Oct/2004:13:55:36", "/", referrer.c_str());
            EXPECT_EQ(task.derived(line, "domain description"), kind.domain) << host;
            EXPECT_EQ(task.derived(line, "referrer description"), kind.referrer) << referrer;
        }
    EXPECT_EQ(task.derived(task.line("1234"), "domain description"), "unknown");
    EXPECT_EQ(task.derived(task.line("-", "10/Oct/2004:13:55:36", "/", "http://1234/"), "referrer description"),
              "Unknown");
}

TEST(DerivedFields, SearchPhrasesAreNormalised) {
    format_task task;
    const std::pair<const char*, const char*> cases[] = {
        {"New+York%22", "new york"}, {"  a  b ", "a b"}, {"a++b", "a  b"}, {"'Quoted'", "quoted"}, {"+ +", ""}};
    for (const auto& [text, want] : cases) EXPECT_STREQ(normalise_search_phrase(task.t, text), want) << text;
}

TEST(DerivedFields, CountryFromTheBuiltInDatabase) {
    derived_task task;
    const data_directory& dir = task;
    EXPECT_EQ(task.derived(task.line("example"), "country"), "(unavailable-- not an IP)");
    EXPECT_EQ(task.derived(task.line("10.0.0.1"), "country"), "N/A");
    EXPECT_EQ(task.derived(task.line("8.8.8.8"), "country"), "United States");
    // Written once, from the program's own copy.
    EXPECT_GT(fs::file_size(dir.scratch / "GeoIP.dat"), 100000u);
    // Closed once the lines are read, it opens again at the next lookup with the answers of a
    // task that never closed it, for addresses asked before (remembered) and new ones.
    const char* asked[] = {"8.8.8.8", "81.200.100.7", "23.0.3.7", "10.0.0.1"};
    const char* fresh[] = {"81.200.100.9", "23.0.9.7", "65.18.3.7", "200.1.2.3"};
    for (const char* host : asked) task.derived(task.line(host), "country");
    close_country_database(task.t);
    derived_task other;
    const auto same_answers = [&](const auto& hosts) {
        for (const char* host : hosts)
            EXPECT_EQ(task.derived(task.line(host), "country"), other.derived(other.line(host), "country")) << host;
    };
    same_answers(asked);
    close_country_database(task.t);
    same_answers(fresh);
}

// A country comes from the text's own number, whatever form the number has: libgeoip's lookup
// by text asks the resolver with a buffer it allocates and never checks, a crash once memory
// runs out, and it would ask the name servers about a text that ends in a dot.
TEST(DerivedFields, CountriesAreNeverAskedOfTheResolver) {
    derived_task task;
    const std::pair<const char*, const char*> cases[] = {
        {"8.8.8.8", "United States"}, {"010.8.8.8", "United States"}, {"134744072", "United States"},
        {"8.8.8.256", "N/A"},         {"8.8.8.8.", "N/A"},            {"0.0.0.0", "N/A"},
    };
    resolver_lookups = 0;
    for (const auto& [host, want] : cases) EXPECT_EQ(task.derived(task.line(host), "country"), want) << host;
    EXPECT_EQ(resolver_lookups.load(), 0);
}

// libgeoip frees a mapping that failed as if it were a block of its heap: the database is read,
// never mapped, so that a file that cannot be mapped is no crash.
TEST(DerivedFields, TheCountryDatabaseOpensWhereNoFileCanBeMapped) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "mappings cannot be made to fail under ThreadSanitizer";
#endif
    derived_task task;
    file_mappings_fail = true;
    const std::string country = task.derived(task.line("8.8.8.8"), "country");
    file_mappings_fail = false;
    EXPECT_EQ(country, "United States");
    EXPECT_FALSE(task.t->error_flag);
}

// The address worked out when a line's host was prefetched serves the country rule only for
// that same text: another host, or a longer text that starts like it, is read again.
TEST(DerivedFields, CountryOfAHostOtherThanThePrefetchedOne) {
    derived_task task, other;
    task.derived(task.line("8.8.8.8"), "country");  // opens the database and the thread's memo
    const std::pair<const char*, const char*> cases[] = {
        {"8.8.8.8", "10.0.0.1"}, {"10.0.0.1", "8.8.8.8"}, {"8.8.8.8", "8.8.8.8"}, {"8.8.8", "8.8.8.8"},
        {"8.8.8.8", "8.8.8.80"}, {"10.0.0.1", "8.8.8.88"}, {"example.com", "8.8.8.8"}, {"81.200.100.7.example.com", "81.200.100.7"}};
    for (const auto& [prefetched, host] : cases) {
        prefetch_country(task.t, prefetched);
        EXPECT_EQ(task.derived(task.line(host), "country"), other.derived(other.line(host), "country"))
            << prefetched << " then " << host;
    }
}

// Countries of recent addresses are remembered by their number, and those of whole /16 networks
// that lie in one range of the database: every answer, remembered or not, stays the database's
// own, for addresses that share their first bytes, that lie in a /16 split among several
// countries, that are looked up again after others took their place, or that have no country.
TEST(DerivedFields, RememberedCountriesAreTheDatabasesAnswers) {
    derived_task task;
    const data_directory& dir = task;
    task.derived(task.line("8.8.8.8"), "country");  // writes the database
    GeoIP* database = GeoIP_open((dir.scratch / "GeoIP.dat").c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    ASSERT_TRUE(database);
    std::vector<std::string> hosts = {"10.0.0.1", "8.8.8.8", "192.168.100.100"};
    for (int a = 1; a < 224; a += 3)
        for (int b = 0; b < 256; b += 37) hosts.push_back(std::to_string(a) + "." + std::to_string(b) + ".100." + std::to_string(a ^ b));
    for (int last = 0; last < 256; ++last) hosts.push_back("81.200.100." + std::to_string(last));
    // Networks whose first address lies in a range narrower than /16 and whose later addresses
    // lie in other countries' ranges.
    for (const std::string network : {"23.0.", "65.18.", "86.56."})
        for (int third = 0; third < 256; third += 3) hosts.push_back(network + std::to_string(third) + ".7");
    // Texts the resolver reads otherwise than as four plain numbers: octal, fewer parts, one
    // number, the two addresses it treats apart, and texts it reads as no address.
    for (const char* text : {"010.8.8.8", "8.8.8", "134744072", "081.200.100.7", "0.0.0.0", "255.255.255.255",
                             "4294967295", "8.8.8.256", "8..8.8", "8.8.8.8.8", "4294967296", "8.8.8.08",
                             "256.8.8.8", "8.8.8.1234"})
        hosts.push_back(text);
    std::vector<std::string> want;
    for (const std::string& host : hosts) {
        const char* name = GeoIP_country_name_by_name(database, host.c_str());
        want.push_back(name ? name : "N/A");
    }
    GeoIP_delete(database);
    std::set<std::string> countries(want.begin(), want.end());
    EXPECT_GT(countries.size(), 10u);  // the addresses are spread over many countries
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < hosts.size(); ++k) {
            // Forwards, backwards, and every other address twice in a row.
            const size_t i = round == 1 ? hosts.size() - 1 - k : k;
            ASSERT_EQ(task.derived(task.line(hosts[i].c_str()), "country"), want[i]) << hosts[i] << " round " << round;
            if (round == 2 && k % 2 == 0)
                ASSERT_EQ(task.derived(task.line(hosts[i].c_str()), "country"), want[i]) << hosts[i];
        }
}

// Threads share the country database and its map of networks from the first lookup on: each
// opens neither its own, and each gets the database's own answer while the others note networks.
TEST(DerivedFields, ThreadsLookUpCountriesAtOnce) {
    derived_task task;
    const data_directory& dir = task;
    std::vector<std::string> hosts;
    for (int a = 1; a < 224; a += 5)
        for (int b = 0; b < 256; b += 51)
            hosts.push_back(std::to_string(a) + "." + std::to_string(b) + ".7." + std::to_string(a ^ b));
    const int32_t country = find_log_field_index(task.t, "country");
    constexpr int thread_count = 4;
    std::vector<std::vector<std::string>> got(thread_count);
    auto look_up = [&](int id) {
        thread_struct context(&task.ctx.globals, &task.ctx.config);
        log_entry entry(&context);
        // Each thread in its own order, so that they note different networks first.
        for (size_t k = 0; k < hosts.size(); ++k) {
            const std::string& host = hosts[(k * (2 * id + 1)) % hosts.size()];
            entry.set_log_entry_line(&context, task.line(host.c_str()));
            got[id].push_back(std::string(entry.get_log_field_value(&context, country)));
            if (context.error_flag) return;
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < thread_count; ++id) threads.emplace_back(look_up, id);
    for (std::thread& thread : threads) thread.join();
    GeoIP* database = GeoIP_open((dir.scratch / "GeoIP.dat").c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    ASSERT_TRUE(database);
    for (int id = 0; id < thread_count; ++id) {
        ASSERT_EQ(got[id].size(), hosts.size()) << "thread " << id;
        for (size_t k = 0; k < hosts.size(); ++k) {
            const std::string& host = hosts[(k * (2 * id + 1)) % hosts.size()];
            const char* name = GeoIP_country_name_by_name(database, host.c_str());
            EXPECT_EQ(got[id][k], name ? name : "N/A") << host << " thread " << id;
        }
    }
    GeoIP_delete(database);
}

TEST(DerivedFields, ACorruptCountryDatabaseIsReportedNotReplaced) {
    derived_task task;
    const data_directory& dir = task;
    std::ofstream(dir.scratch / "GeoIP.dat") << "not a database";
    log_entry entry(task.t);
    entry.set_log_entry_line(task.t, task.line("192.0.2.1"));
    entry.get_log_field_value(task.t, find_log_field_index(task.t, "country"));
    const std::string message = task.error();
    EXPECT_NE(message.find("Unable to open GeoIP database"), std::string::npos) << message;
    EXPECT_EQ(read_file(dir.scratch / "GeoIP.dat"), "not a database");
}

// ---- The tables ----

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ConfigTables, SearchEnginesSpidersAndWorms) {
    format_task ctx;
    const auto parse = [&ctx](const char* text, config_mode mode) {
        parse_config_cstring(ctx.t, text, "(test)", mode);
        return ctx.error();
    };
    ASSERT_EQ(parse("Google google.  \"q=([^&]*)\"  Bing bing. \"q=([^&]*)\"", CONFIG_MODE_SEARCH_ENGINES), "");
    ASSERT_EQ(logproc_task(ctx.t).search_engines.size(), 2u);
    EXPECT_EQ(logproc_task(ctx.t).search_engines[1].name, "Bing");
    EXPECT_EQ(logproc_task(ctx.t).search_engines[1].substring, "bing.");
    EXPECT_NE(logproc_task(ctx.t).search_engines[1].compiled, nullptr);

    std::string message = parse("Broken broken. \"q=(\"", CONFIG_MODE_SEARCH_ENGINES);
    EXPECT_NE(message.find("\"Broken\" is not valid: q=("), std::string::npos) << message;
    EXPECT_EQ(logproc_task(ctx.t).search_engines.size(), 2u);
    message = parse("Lonely lonely.", CONFIG_MODE_SEARCH_ENGINES);
    EXPECT_NE(message.find("\"Lonely\" needs"), std::string::npos) << message;

    ASSERT_EQ(parse("Googlebot googlebot \"Yahoo Slurp\" slurp", CONFIG_MODE_SPIDERS), "");
    ASSERT_EQ(logproc_task(ctx.t).spiders.size(), 2u);
    EXPECT_EQ(logproc_task(ctx.t).spiders[1].name, "Yahoo Slurp");
    message = parse("Nimda root.exe CodeRed", CONFIG_MODE_WORMS);
    EXPECT_NE(message.find("worm \"CodeRed\""), std::string::npos) << message;
    ASSERT_EQ(logproc_task(ctx.t).worms.size(), 1u);
    EXPECT_EQ(logproc_task(ctx.t).worms[0].substring, "root.exe");
}

TEST(SearchTables, DefaultFilesAreWrittenOnceWithTheirLineCounts) {
    data_directory dir;
    format_task task;
    load_search_engines(task.t);
    load_spiders(task.t);
    load_worms(task.t);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(line_count(read_file(dir.scratch / "SearchEngines")), 58u);
    // The Spiders text holds 25 crawlers of today (and two comment lines) beside the older list.
    EXPECT_EQ(line_count(read_file(dir.scratch / "Spiders")), 251u + 27u);
    EXPECT_EQ(line_count(read_file(dir.scratch / "Worms")), 22u);
    EXPECT_EQ(logproc_task(task.t).search_engines.size(), 43u);
    EXPECT_EQ(logproc_task(task.t).spiders.size(), 43u + 25u);
    EXPECT_EQ(logproc_task(task.t).worms.size(), 13u);
}

// A threaded run reads up front the tables that its derived fields use, and only those: the
// threads then never go through the configuration reader at once.
TEST(SearchTables, TheTablesOfTheDerivedFieldsAreReadUpFront) {
    data_directory dir;
    format_task task;
    task.ctx.globals.field_type_codes[log_field_role::search_phrase] = 3;
    task.ctx.globals.field_type_codes[log_field_role::worm] = 4;
    load_derived_field_tables(task.t);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_TRUE(logproc_task(task.t).search_engines_loaded);
    EXPECT_FALSE(logproc_task(task.t).spiders_loaded);
    EXPECT_TRUE(logproc_task(task.t).worms_loaded);
    EXPECT_FALSE(fs::exists(dir.scratch / "Spiders"));
}

TEST(SearchTables, AnEditedFileIsReadAsItStands) {
    data_directory dir;
    std::ofstream(dir.scratch / "Spiders") << "# mine\n\"My Robot\" \"myrobot\"\n";
    format_task task;
    EXPECT_STREQ(find_spider(task.t, "Mozilla/5.0 myrobot/1.0"), "My Robot");
    EXPECT_EQ(find_spider(task.t, "Googlebot/2.1"), nullptr);
    EXPECT_EQ(read_file(dir.scratch / "Spiders"), "# mine\n\"My Robot\" \"myrobot\"\n");
}

TEST(SearchTables, TextsSeenAgainGetTheAnswerOfTheTableReadLast) {
    data_directory dir;
    std::ofstream(dir.scratch / "Spiders") << "\"A\" \"alpha\"\n\"B\" \"beta\"\n";
    std::ofstream(dir.scratch / "Worms") << "\"W1\" \"/x\"\n\"W2\" \"cmd.exe\"\n";
    std::ofstream(dir.scratch / "SearchEngines") << "S1 one. \"one\\.[a-z]*/.*[?]q=([^&]*)\"\n"
                                                    "S2 two. \"two\\.[a-z]*/.*[?]p=([^&]*)\"\n";
    format_task task;
    enum class table { spider, worm, search };
    struct Case {
        table kind;
        const char* text;
        const char* want;  // null: none; a search engine's answer is "name:phrase"
    };
    // Spiders take the first row that matches, worms the last, search engines the first whose
    // expression matches too.
    const Case cases[] = {{table::spider, "zz alpha beta", "A"},
                          {table::spider, "beta", "B"},
                          {table::spider, "gamma", nullptr},
                          {table::worm, "/x/cmd.exe", "W2"},
                          {table::worm, "/x/a", "W1"},
                          {table::worm, "/y", nullptr},
                          {table::search, "http://one.com/two.org/?q=a", "S1:a"},
                          {table::search, "http://one.com/two.org/?p=b", "S2:b"},
                          {table::search, "http://one.com/?q=c", "S1:c"},
                          {table::search, "http://one.com/?r=d", nullptr}};
    const auto answer = [&task](table kind, const char* text) -> std::string {
        if (kind == table::spider) {
            const char* got = find_spider(task.t, text);
            return got ? got : "(none)";
        }
        if (kind == table::worm) {
            const char* got = find_worm(task.t, text);
            return got ? got : "(none)";
        }
        std::string_view name, phrase;
        if (!find_search_engine(task.t, text, name, phrase)) return "(none)";
        return std::string(name) + ":" + std::string(phrase);
    };
    // Twice, each text in the same reused buffer, as a line's fields are.
    char text[64];
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            std::snprintf(text, sizeof text, "%s", c.text);
            const std::string got = answer(c.kind, text);
            ASSERT_FALSE(task.t->error_flag) << task.error();
            EXPECT_EQ(got, c.want ? c.want : "(none)") << c.text << " round " << round;
        }
    // Each table read again with other rows of the same number: the answers follow it.
    std::ofstream(dir.scratch / "Spiders") << "\"Z\" \"alpha\"\n\"Y\" \"delta\"\n";
    logproc_task(task.t).spiders_loaded = false;
    EXPECT_EQ(answer(table::spider, "zz alpha beta"), "Z");
    EXPECT_EQ(answer(table::spider, "beta"), "(none)");
    std::ofstream(dir.scratch / "Worms") << "\"V1\" \"cmd.exe\"\n\"V2\" \"/z\"\n";
    logproc_task(task.t).worms_loaded = false;
    EXPECT_EQ(answer(table::worm, "/x/cmd.exe"), "V1");
    EXPECT_EQ(answer(table::worm, "/x/a"), "(none)");
    std::ofstream(dir.scratch / "SearchEngines") << "T1 one. \"one\\.[a-z]*/.*[?]r=([^&]*)\"\n"
                                                    "T2 two. \"two\\.[a-z]*/.*[?]q=([^&]*)\"\n";
    logproc_task(task.t).search_engines_loaded = false;
    EXPECT_EQ(answer(table::search, "http://one.com/two.org/?q=a"), "T2:a");
    EXPECT_EQ(answer(table::search, "http://one.com/?r=d"), "T1:d");
    EXPECT_EQ(answer(table::search, "http://one.com/?q=c"), "(none)");
}

// An engine's rows are tried in turn, each skipped only when the referrer lacks a text its
// expression needs; a row whose needs cannot be read (an alternative) is always tried.
TEST(SearchTables, EachRowOfAnEngineGivesItsOwnPhrase) {
    data_directory dir;
    std::ofstream(dir.scratch / "SearchEngines")
        << "G1 google. \"google\\.[a-z.]*/.*[&?]q=cache:[^:]*:[^+]*\\+([^&]*)\"\n"
           "G2 google. \"google\\.[a-z.]*/.*[&?]q=([^&]*)\"\n"
           "X x. \"x\\.org/.*[?]s=([^&]*)|x\\.com/.*[?]t=([^&]*)\"\n";
    format_task task;
    struct Case {
        const char* referrer;
        const char* want;  // "name:phrase", or null for none
    };
    const Case cases[] = {
        {"http://www.google.com/search?q=cache:abc:def+word", "G1:word"},
        {"http://www.google.com/search?hl=en&q=word", "G2:word"},
        {"http://www.google.com/search?hl=en", nullptr},
        {"http://x.org/?s=y", "X:y"},
        {"http://x.net/?s=y", nullptr},
    };
    for (const Case& c : cases) {
        std::string_view name, phrase;
        const bool found = find_search_engine(task.t, c.referrer, name, phrase);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        const std::string got = found ? std::string(name) + ":" + std::string(phrase) : "(none)";
        EXPECT_EQ(got, c.want ? c.want : "(none)") << c.referrer;
    }
}

// The memos keep a fixed number of texts: far more texts than that, asked in turns, push each
// other out of their places and each still gets its own answer.
TEST(SearchTables, TextsPushedOutOfTheMemoStillGetTheirOwnAnswers) {
    data_directory dir;
    std::ofstream(dir.scratch / "Worms") << "\"W\" \"cmd.exe\"\n";
    std::ofstream(dir.scratch / "SearchEngines") << "S one. \"one\\.[a-z]*/.*[?]q=([^&]*)\"\n";
    format_task task;
    char text[64];
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 5000; ++i) {
            const bool worm = i % 3 == 0;
            std::snprintf(text, sizeof text, worm ? "/p%d/cmd.exe" : "/p%d/index.html", i);
            const char* found = find_worm(task.t, text);
            EXPECT_EQ(found ? std::string(found) : "(none)", worm ? "W" : "(none)") << text;
            std::snprintf(text, sizeof text, i % 2 ? "http://one.com/?q=w%d" : "http://two.com/?q=w%d", i);
            std::string_view name, phrase;
            const bool engine = find_search_engine(task.t, text, name, phrase);
            EXPECT_EQ(engine, i % 2 == 1) << text;
            if (engine) EXPECT_EQ(std::string(phrase), "w" + std::to_string(i)) << text;
            ASSERT_FALSE(task.t->error_flag) << task.error();
        }
}

TEST(SearchTables, ABadRowIsReportedAndTheFileReadAgainNextTime) {
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"SearchEngines", "Good good. \"good\\.[a-z]*/.*[&?]q=([^&]*)\"\nBroken broken.\n",
         "Broken"},
        {"Spiders", "\"Good\" \"good\"\nLonely\n", "Lonely"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        data_directory dir;
        std::ofstream(dir.scratch / c.file) << c.text;
        format_task task;
        std::string_view name, phrase;
        if (std::string(c.file) == "Spiders")
            find_spider(task.t, "x");
        else
            find_search_engine(task.t, "http://good.com/?q=a", name, phrase);
        const std::string message = task.error();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Mended, the same task reads the file again.
        std::ofstream(dir.scratch / c.file) << "# mended\n";
        if (std::string(c.file) == "Spiders")
            EXPECT_EQ(find_spider(task.t, "good"), nullptr);
        else
            EXPECT_FALSE(find_search_engine(task.t, "http://good.com/?q=a", name, phrase));
        EXPECT_FALSE(task.t->error_flag) << task.error();
    }
}

}  // namespace
