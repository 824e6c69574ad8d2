// Domain and country names of top-level domains.
#include "sources/domain_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "config/markup.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "sources/services.h"
#include "sources/sources_state.h"

namespace {

// One row serves every top-level domain that begins with the same two letters; the length of the
// domain then chooses between the two names. This is how "co" and "com" share a row and still get
// different names.
struct domain_name {
    // Two letters and the terminating NUL. Both must be lower case from a to z, because the index
    // is computed from them without a check.
    char key[3];
    const char* name;       // two-letter top-level domain (and every length for most keys)
    // Null means that name serves every length. "edu" finds the row "ed" and gets "Educational",
    // while "net" finds the row "ne" and gets "Network" instead of "Niger".
    const char* long_name;  // three letters or more, where it differs
};

// Keys of two lower-case letters.
constexpr domain_name domain_names[] = {
    {"ad", "Andorra", nullptr}, {"ae", "United Arab Emirates", nullptr}, {"af", "Afghanistan", nullptr},
    {"ag", "Antigua and Barbuda", nullptr}, {"ai", "Anguilla", nullptr}, {"al", "Albania", nullptr},
    {"am", "Armenia", nullptr}, {"an", "Netherlands Antilles", nullptr}, {"ao", "Angola", nullptr},
    {"aq", "Antarctica", nullptr}, {"ar", "Argentina", "Old style Arpanet"}, {"as", "American Samoa", nullptr},
    {"at", "Austria", nullptr}, {"au", "Australia", nullptr}, {"aw", "Aruba", nullptr},
    {"az", "Azerbaidjan", nullptr}, {"ba", "Bosnia-Herzegovina", nullptr}, {"bb", "Barbados", nullptr},
    {"bd", "Bangladesh", nullptr}, {"be", "Belgium", nullptr}, {"bf", "Burkina Faso", nullptr},
    {"bg", "Bulgaria", nullptr}, {"bh", "Bahrain", nullptr}, {"bi", "Burundi", "BIZ Business"},
    {"bj", "Benin", nullptr}, {"bm", "Bermuda", nullptr}, {"bn", "Brunei Darussalam", nullptr},
    {"bo", "Bolivia", nullptr}, {"br", "Brazil", nullptr}, {"bs", "Bahamas", nullptr}, {"bt", "Bhutan", nullptr},
    {"bv", "Bouvet Island", nullptr}, {"bw", "Botswana", nullptr}, {"by", "Belarus", nullptr},
    {"bz", "Belize", nullptr}, {"ca", "Canada", nullptr}, {"cc", "CC Domains", nullptr},
    {"cd", "Democratic Republic of Congo", nullptr}, {"cf", "Central African Republic", nullptr},
    {"cg", "Congo", nullptr}, {"ch", "Switzerland", nullptr}, {"ci", "Ivory Coast (Cote D'Ivoire)", nullptr},
    {"ck", "Cook Islands", nullptr}, {"cl", "Chile", nullptr}, {"cm", "Cameroon", nullptr}, {"cn", "China", nullptr},
    {"co", "Colombia", "Commercial"}, {"cr", "Costa Rica", nullptr}, {"cs", "Czech Republic and Slovakia", nullptr},
    {"cu", "Cuba", nullptr}, {"cv", "Cape Verde", nullptr}, {"cx", "Christmas Island", nullptr},
    {"cy", "Cyprus", nullptr}, {"cz", "Czech Republic", nullptr}, {"de", "Germany", nullptr},
    {"dj", "Djibouti", nullptr}, {"dk", "Denmark", nullptr}, {"dm", "Dominica", nullptr},
    {"do", "Dominican Republic", nullptr}, {"dz", "Algeria", nullptr}, {"ec", "Ecuador", nullptr},
    {"ed", "Educational", nullptr}, {"ee", "Estonia", nullptr}, {"eg", "Egypt", nullptr},
    {"eh", "Western Sahara", nullptr}, {"er", "Eritrea", nullptr}, {"es", "Spain", nullptr},
    {"et", "Ethiopia", nullptr}, {"fi", "Finland", nullptr}, {"fj", "Fiji", nullptr},
    {"fk", "Falkland Islands", nullptr}, {"fm", "Micronesia", nullptr}, {"fo", "Faroe Islands", nullptr},
    {"fr", "France", nullptr}, {"fx", "France (European Territory)", nullptr}, {"ga", "Gabon", nullptr},
    {"gb", "Great Britain", nullptr}, {"gd", "Grenada", nullptr}, {"ge", "Georgia", nullptr},
    {"gf", "French Guyana", nullptr}, {"gh", "Ghana", nullptr}, {"gi", "Gibraltar", nullptr},
    {"gl", "Greenland", nullptr}, {"gm", "Gambia", nullptr}, {"gn", "Guinea", nullptr}, {"go", "Government", nullptr},
    {"gp", "Guadeloupe (French)", nullptr}, {"gq", "Equatorial Guinea", nullptr}, {"gr", "Greece", nullptr},
    {"gs", "S. Georgia & S. Sandwich Isls.", nullptr}, {"gt", "Guatemala", nullptr}, {"gu", "Guam (USA)", nullptr},
    {"gw", "Guinea Bissau", nullptr}, {"gy", "Guyana", nullptr}, {"hk", "Hong Kong", nullptr},
    {"hm", "Heard and McDonald Islands", nullptr}, {"hn", "Honduras", nullptr}, {"hr", "Croatia", nullptr},
    {"ht", "Haiti", nullptr}, {"hu", "Hungary", nullptr}, {"id", "Indonesia", nullptr}, {"ie", "Ireland", nullptr},
    {"il", "Israel", nullptr}, {"in", "India", "International"}, {"io", "British Indian Ocean Territory", nullptr},
    {"iq", "Iraq", nullptr}, {"ir", "Iran", nullptr}, {"is", "Iceland", nullptr}, {"it", "Italy", nullptr},
    {"jm", "Jamaica", nullptr}, {"jo", "Jordan", nullptr}, {"jp", "Japan", nullptr}, {"ke", "Kenya", nullptr},
    {"kg", "Kyrgyzstan", nullptr}, {"kh", "Cambodia", nullptr}, {"ki", "Kiribati", nullptr},
    {"km", "Comoros", nullptr}, {"kn", "Saint Kitts & Nevis Anguilla", nullptr}, {"kp", "North Korea", nullptr},
    {"kr", "South Korea", nullptr}, {"kw", "Kuwait", nullptr}, {"ky", "Cayman Islands", nullptr},
    {"kz", "Kazakhstan", nullptr}, {"la", "Laos", nullptr}, {"lb", "Lebanon", nullptr}, {"lc", "Saint Lucia", nullptr},
    {"li", "Liechtenstein", nullptr}, {"lk", "Sri Lanka", nullptr}, {"lr", "Liberia", nullptr},
    {"ls", "Lesotho", nullptr}, {"lt", "Lithuania", nullptr}, {"lu", "Luxembourg", nullptr}, {"lv", "Latvia", nullptr},
    {"ly", "Libya", nullptr}, {"ma", "Morocco", nullptr}, {"mc", "Monaco", nullptr}, {"md", "Moldavia", nullptr},
    {"mg", "Madagascar", nullptr}, {"mh", "Marshall Islands", nullptr}, {"mi", "Military", nullptr},
    {"mk", "Macedonia", nullptr}, {"ml", "Mali", nullptr}, {"mm", "Myanmar", nullptr}, {"mn", "Mongolia", nullptr},
    {"mo", "Macau", nullptr}, {"mp", "Northern Mariana Islands", nullptr}, {"mq", "Martinique (French)", nullptr},
    {"mr", "Mauritania", nullptr}, {"ms", "Montserrat", nullptr}, {"mt", "Malta", nullptr},
    {"mu", "Mauritius", nullptr}, {"mv", "Maldives", nullptr}, {"mw", "Malawi", nullptr}, {"mx", "Mexico", nullptr},
    {"my", "Malaysia", nullptr}, {"mz", "Mozambique", nullptr}, {"na", "Namibia", "NATO"},
    {"nc", "New Caledonia (French)", nullptr}, {"ne", "Niger", "Network"}, {"nf", "Norfolk Island", nullptr},
    {"ng", "Nigeria", nullptr}, {"ni", "Nicaragua", nullptr}, {"nl", "Netherlands", nullptr}, {"no", "Norway", nullptr},
    {"np", "Nepal", nullptr}, {"nr", "Nauru", nullptr}, {"nt", "Neutral Zone", nullptr}, {"nu", "Niue", nullptr},
    {"nz", "New Zealand", nullptr}, {"om", "Oman", nullptr}, {"or", "Non-profit", nullptr}, {"pa", "Panama", nullptr},
    {"pe", "Peru", nullptr}, {"pf", "Polynesia (French)", nullptr}, {"pg", "Papua New Guinea", nullptr},
    {"ph", "Philippines", nullptr}, {"pk", "Pakistan", nullptr}, {"pl", "Poland", nullptr},
    {"pm", "Saint Pierre and Miquelon", nullptr}, {"pn", "Pitcairn Island", nullptr}, {"pr", "Puerto Rico", nullptr},
    {"pt", "Portugal", nullptr}, {"pw", "Palau", nullptr}, {"py", "Paraguay", nullptr}, {"qa", "Qatar", nullptr},
    {"re", "Reunion (French)", nullptr}, {"ro", "Romania", nullptr}, {"ru", "Russia", nullptr},
    {"rw", "Rwanda", nullptr}, {"sa", "Saudi Arabia", nullptr}, {"sb", "Solomon Islands", nullptr},
    {"sc", "Seychelles", nullptr}, {"sd", "Sudan", nullptr}, {"se", "Sweden", nullptr}, {"sg", "Singapore", nullptr},
    {"sh", "Saint Helena", nullptr}, {"si", "Slovenia", nullptr}, {"sj", "Svalbard and Jan Mayen Islands", nullptr},
    {"sk", "Slovak Republic", nullptr}, {"sl", "Sierra Leone", nullptr}, {"sm", "San Marino", nullptr},
    {"sn", "Senegal", nullptr}, {"so", "Somalia", nullptr}, {"sr", "Suriname", nullptr},
    {"st", "Saint Tome and Principe", nullptr}, {"su", "Former USSR", nullptr}, {"sv", "El Salvador", nullptr},
    {"sy", "Syria", nullptr}, {"sz", "Swaziland", nullptr}, {"tc", "Turks and Caicos Islands", nullptr},
    {"td", "Chad", nullptr}, {"tf", "French Southern Territories", nullptr}, {"tg", "Togo", nullptr},
    {"th", "Thailand", nullptr}, {"tj", "Tadjikistan", nullptr}, {"tk", "Tokelau", nullptr},
    {"tm", "Turkmenistan", nullptr}, {"tn", "Tunisia", nullptr}, {"to", "Tonga", nullptr},
    {"tp", "East Timor", nullptr}, {"tr", "Turkey", nullptr}, {"tt", "Trinidad and Tobago", nullptr},
    {"tv", "TV Domain", nullptr}, {"tw", "Taiwan", nullptr}, {"tz", "Tanzania", nullptr}, {"ua", "Ukraine", nullptr},
    {"ug", "Uganda", nullptr}, {"uk", "United Kingdom", nullptr}, {"um", "USA Minor Outlying Islands", nullptr},
    {"us", "United States", nullptr}, {"uy", "Uruguay", nullptr}, {"uz", "Uzbekistan", nullptr},
    {"va", "Vatican City State", nullptr}, {"vc", "Saint Vincent & Grenadines", nullptr},
    {"ve", "Venezuela", nullptr}, {"vg", "Virgin Islands (British)", nullptr}, {"vi", "Virgin Islands (USA)", nullptr},
    {"vn", "Vietnam", nullptr}, {"vu", "Vanuatu", nullptr}, {"wf", "Wallis and Futuna Islands", nullptr},
    {"ws", "Web Site", nullptr}, {"ye", "Yemen", nullptr}, {"yt", "Mayotte", nullptr}, {"yu", "Yugoslavia", nullptr},
    {"za", "South Africa", nullptr}, {"zm", "Zambia", nullptr}, {"zw", "Zimbabwe", nullptr},
};

// The row of a two-letter key (lower case), through an index of every pair made once from the
// table: a referrer's domain is looked up on every line.
const domain_name* find_domain(char first, char second) {
    constexpr int letters = 26;
    // Built by the first call and only read afterwards; C++ makes the set-up of a local static run
    // once even when several threads arrive together. The pointers stay valid because the table
    // lives as long as the program.
    static const std::array<const domain_name*, letters * letters> rows = [] {
        // The braces set all 676 entries to null, so a pair without a row is answered with null.
        std::array<const domain_name*, letters * letters> index{};
        // The first letter chooses a block of 26 entries and the second the place in it: "de" goes
        // to 3 * 26 + 4 = 82. If a key stood in the table twice, the later row would win.
        for (const domain_name& d : domain_names) index[(d.key[0] - 'a') * letters + (d.key[1] - 'a')] = &d;
        return index;
    }();
    // Anything but a lower-case letter, such as a digit or a hyphen, would give an index outside
    // the pair's own place or outside the array. Callers must lower the case first, or a known
    // domain is not found.
    if (first < 'a' || first > 'z' || second < 'a' || second > 'z') return nullptr;
    return rows[(first - 'a') * letters + (second - 'a')];
}

// Expands the two fixed referrer texts once for each thread state, so that later referrers are
// compared and answered without expanding markup again.
void cache_referrer_texts(thread_struct* t) {
    sources_thread_state& state = sources_thread(t);
    if (state.referrer_texts_cached) return;
    state.no_referrer = sstring(expand_markup(t, "{NO_REFERRER}"));
    state.not_an_url = sstring(expand_markup(t, "{NOT_AN_URL}"));
    // The texts count as cached only when no error is set. After a failed expansion the next call
    // tries again and does not go on with incomplete texts.
    state.referrer_texts_cached = !t->error_flag;
}

}  // namespace

// Null means that there is no name to give: no host, no dot in it, an unknown domain, or a numeric
// address that is not to be labelled. An empty string is returned only when memory for the text
// cannot be had, so callers can tell the two apart.
const char* domain_country_name(thread_struct* t, const char* host, bool with_key, bool label_ip_numbers) {
    const char* dot = host ? std::strrchr(host, '.') : nullptr;
    if (!dot) return nullptr;
    // Numeric addresses are sorted out before the table is asked, since the number after their
    // last dot is not a domain. With label_ip_numbers they all share one text.
    if (is_numeric_ip(host))
        return label_ip_numbers ? temp_copy(t, sources_task(t).ip_address_text.text()) : nullptr;
    const std::string_view tld(dot + 1);
    // A host that ends in a dot has an empty domain here. The lookup below reads two characters,
    // so anything shorter must stop at this point.
    if (tld.size() < 2) return nullptr;
    // Changes the letters A to Z only and does not depend on the locale, which fits keys made of
    // plain letters.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only the first two letters are looked up, whatever the length of the domain.
    const domain_name* found = find_domain(lower(tld[0]), lower(tld[1]));
    if (!found) return nullptr;
    // For "com" the row "co" is found, the size is 3 and long_name is set, so the name is
    // "Commercial"; for "co" the size is 2 and the name is "Colombia".
    const char* name = tld.size() > 2 && found->long_name ? found->long_name : found->name;
    // Without the key the name alone is returned, and nothing has to be put together.
    if (!with_key) return temp_copy(t, name);
    // "name (tld)", the domain in lower case, built in place: this runs for every line.
    const size_t name_size = std::strlen(name);
    char* text = temp_alloc(t, name_size + tld.size() + 3);
    if (!text) return "";
    // copy_n returns the place after the last character copied, so each following step writes on
    // from there.
    char* out = std::copy_n(name, name_size, text);
    *out++ = ' ';
    *out++ = '(';
    // The whole domain is written, not just its two-letter key: "COM" gives "Commercial (com)" and
    // "DE" gives "Germany (de)".
    out = std::transform(tld.begin(), tld.end(), out, lower);
    *out++ = ')';
    *out = '\0';
    return text;
}

// Sorts a referrer into one of four answers: the text for no referrer, the name of its domain, an
// empty string for a URL whose domain has no name, or the text for something that is not a URL.
const char* referrer_domain(thread_struct* t, const char* referrer) {
    // Must come before the state's texts are used below, as the first call of a thread fills them.
    cache_referrer_texts(t);
    const sources_thread_state& state = sources_thread(t);
    // A null referrer is treated as an empty one. It contains no "://" and so ends at the text for
    // something that is not a URL.
    const std::string_view text(referrer ? referrer : "");
    // Looking at the first character spares most referrers the full comparison. It relies on the
    // text for no referrer beginning with an opening parenthesis; a text without one would not be
    // recognised here.
    if (!text.empty() && text[0] == '(' && text == state.no_referrer.view()) return temp_copy(t, state.no_referrer.text());
    const size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) {
        // The search starts after the three characters of "://", so their own slashes are not
        // taken for the end of the host. A host counts only when a slash follows it.
        const size_t slash = text.find('/', scheme + 3);
        if (slash != std::string_view::npos) {
            const char* host = temp_copy_span(t, text.data() + scheme + 3, slash - scheme - 3);
            // Both flags are on: the name comes with its domain in parentheses, and a numeric host
            // gets the common address text and not null.
            const char* name = domain_country_name(t, host, true, true);
            // A URL with an unknown domain is still a URL, so it gets an empty name and not the
            // text below.
            return name ? name : temp_copy(t, "");
        }
    }
    // Reached without "://" or without a slash after the host.
    return temp_copy(t, state.not_an_url.text());
}
