// The exported table (-cm evt) as a spreadsheet reads it, through the real program: read back by
// Python's csv module, every label comes back whole (formula starts from the log neutralised by an
// apostrophe) and every number is a plain number; -iso exportall exports every row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common_log_config.h"
#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

using csv_rows = std::vector<std::vector<std::string>>;

// Host i of these makes i + 1 requests of 100 bytes; "big" makes 1001 requests of 3,000,000 bytes,
// so its numbers would get thousands dividers and units. One agent holds quotes and a comma.
const char* const odd_hosts[] = {"a,b", "=cmd|calc!A0", "@SUM(1)", "+1", "-2", "plain"};

std::string odd_log() {
    std::string text;
    int n = 0;
    auto line = [&](const std::string& host, int bytes, const std::string& agent) {
        char minute[8];
        std::snprintf(minute, sizeof minute, "%02d", n++ % 60);
        text += host + " - - [01/Mar/2026:10:" + minute + ":00 +0000] \"GET /a.html HTTP/1.1\" 200 " +
                std::to_string(bytes) + " \"-\" \"" + agent + "\"\n";
    };
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k <= i; ++k) line(odd_hosts[i], 100, "Agent/1");
    for (int k = 0; k < 1001; ++k) line("big", 3000000, k == 0 ? "say \\\"hi\\\", then =2+3" : "Agent/1");
    return text;
}

// Hosts shows 3 rows offline; Agents 10.
std::string odd_config(const std::string& log_path) {
    return common_log_config_head(log_path, true) +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  \"agent\" 0 0 false collapsed\n  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  agent xref_group_end\n"
           "  date/time page xref_group_end\nxref_groups_end\n"
           "view_info standard\n"
           "  \"Hosts\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries "
           "\"HitsColumn,HitsPercentColumn,BytesColumn,HitsBarColumn\" 10 3 2 collapsed subview_end\n"
           "  \"Agents\" inherit collapsed\n"
           "    \"Agents\" \"field:agent\" \"inherit\" t t entries \"HitsColumn\" 10 10 2 collapsed subview_end\n"
           "view_end\n";
}

struct export_sandbox : program_sandbox {
    export_sandbox() {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(work_dir() + "/access.log") << odd_log();
        std::ofstream(data_dir() + "/Configs/site") << odd_config(work_dir() + "/access.log");
        const program_result built = run({"-rfcf", "site", "-cm", "cd"});
        EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
    }

    // The text read by Python's csv module (strict: a stray quote is an error), or a row
    // {"(unreadable)"} when it refuses it.
    csv_rows read_as_spreadsheet(const std::string& text) const {
        const std::string in = root() + "/export.csv", out = root() + "/cells", script = root() + "/read.py";
        std::ofstream(in, std::ios::binary) << text;
        std::ofstream(script) << "import csv, sys\n"
                                 "with open(sys.argv[1], newline='') as f:\n"
                                 "    rows = list(csv.reader(f, strict=True))\n"
                                 "with open(sys.argv[2], 'w', newline='') as out:\n"
                                 "    out.write('\\x1e'.join('\\x1f'.join(row) for row in rows))\n";
        fs::remove(out);
        if (std::system(("/usr/bin/python3 " + script + " " + in + " " + out).c_str()) != 0) return {{"(unreadable)"}};
        const std::string cells = read_file(out);
        csv_rows rows;
        size_t start = 0;
        for (;;) {
            const size_t end = cells.find('\x1e', start);
            const std::string row = cells.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::vector<std::string> fields;
            for (size_t from = 0;;) {
                const size_t bar = row.find('\x1f', from);
                fields.push_back(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
            rows.push_back(fields);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return rows;
    }
};

TEST(TableExport, ASpreadsheetReadsTheLabelsWholeAndTheNumbersPlain) {
    export_sandbox box;
    struct Case {
        const char* name;
        std::vector<std::string> words;
        csv_rows want;  // every row ends in a comma: an empty last cell
    };
    const Case cases[] = {
        {"hosts, the rows the offline page shows",
         {"-asv", "Hosts"},
         {{"Hostname", "Events", "%", "Bandwidth", ""},
          {"big", "1001", "97.95%", "3003000000", ""},
          {"plain", "6", "0.59%", "600", ""},
          {"'-2", "5", "0.49%", "500", ""}}},
        {"hosts, every row",
         {"-asv", "Hosts", "-iso", "exportall"},
         {{"Hostname", "Events", "%", "Bandwidth", ""},
          {"big", "1001", "97.95%", "3003000000", ""},
          {"plain", "6", "0.59%", "600", ""},
          {"'-2", "5", "0.49%", "500", ""},
          {"'+1", "4", "0.39%", "400", ""},
          {"'@SUM(1)", "3", "0.29%", "300", ""},
          {"'=cmd|calc!A0", "2", "0.20%", "200", ""},
          {"a,b", "1", "0.10%", "100", ""}}},
        {"agents: quotes and a comma inside a label",
         {"-asv", "Agents"},
         {{"Agent", "Events", ""}, {"Agent/1", "1021", ""}, {"say \\\"hi\\\", then =2+3", "1", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-rfcf", "site", "-cm", "evt"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const program_result r = box.run(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(box.read_as_spreadsheet(r.out), c.want) << r.out;
    }
    EXPECT_FALSE(fs::exists(box.data_dir() + "/WebServerRoot/Exports"))
        << "the command line prints the export; it writes no file for a browser to fetch";
}

}  // namespace
