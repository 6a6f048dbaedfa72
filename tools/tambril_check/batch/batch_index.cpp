// The batch's index as JSON and as a page.
#include "tools/tambril_check/batch/batch_index.h"

#include <algorithm>
#include <cstdio>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch_inputs.h"
#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/report.h"

namespace {

// Turns the results of a batch into a JSON index and an HTML page and puts the two in place as a
// pair. InstallIndex drives the path: it settles both targets, has IndexJson and IndexHtml render
// the entries, then installs. Both renderers keep the order they are given, so SortForIndex must
// have run for failing files to come first. The verdict's numeric value sorts the entries, indexes
// the count arrays and ranks the table's rows, so the values must run from 0 and stay below the
// length of this list.
constexpr FileVerdict Verdicts[] = {FileVerdict::Fail, FileVerdict::Damaged, FileVerdict::Incomplete, FileVerdict::NotChecked, FileVerdict::Pass};

// The text goes into the JSON unquoted, so it must be empty or already a JSON number; it is not
// parsed again, and its digits stay as they were.
std::string NumberOrNull(const std::string& text) { return text.empty() ? "null" : text; }

// Reads into the summary, so IndexJson and IndexHtml call this and FramesLost only after seeing
// that the summary is not null.
std::int64_t DecodeErrors(const FileResult& r) { return r.summary["decode_errors"]["frames"].Integer(); }
std::int64_t FramesLost(const FileResult& r) { return r.summary["decode_errors"]["frames_lost"].Integer(); }

// A path as part of a URL: each byte but the unreserved ones and "/" as %XX.
std::string UrlPath(const std::string& path) {
    // Needed because a result key can itself hold %XX as literal text. The key "%2F/a b" becomes
    // "%252F/a%20b"; without the second escape the browser would decode "%2F" to a slash and ask
    // for a file that is not there.
    std::string out;
    for (const char ch : path) {
        // Through unsigned char, so that a byte from 0x80 up prints as two hex digits; a negative
        // char would widen to eight and be cut off by the buffer.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string("-._~/").find(ch) != std::string::npos) {
            out += ch;
        } else {
            // Holds "%", two hex digits and the closing NUL.
            char text[4];
            std::snprintf(text, sizeof text, "%%%02X", c);
            out += text;
        }
    }
    return out;
}

// Only 1 takes the singular: "0 files", "1 file", "2 files".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The time of a length in seconds, as h:mm:ss.s or m:ss.s.
std::string DurationText(const std::string& seconds) {
    if (seconds.empty()) return "";
    const double s = std::strtod(seconds.c_str(), nullptr);
    // Rounded to whole tenths once, before the split, so that a carry reaches the minutes and
    // hours: "59.96" gives 600 tenths and "1:00.0", where rounding the seconds alone would show
    // "0:60.0".
    const long long tenths = static_cast<long long>(s * 10 + 0.5);
    char text[40];
    // 36000 tenths are an hour. "3725.46" gives 37255 tenths: 1 hour, 62 % 60 = 2 minutes, 3725 %
    // 60 = 5 seconds and 5 tenths, so "1:02:05.5". Because the test is on the rounded value,
    // "3599.96" already shows as "1:00:00.0".
    if (tenths >= 36000) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    }
    return text;
}

// A raw string, so the CSS escapes such as \25B2 reach the browser with their backslash. Neither
// this text nor the script below may contain a closing parenthesis followed by a double quote,
// which would end the literal. The v- classes are the ones VerdictClass returns and must be
// renamed together with it.
const char* const PageStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
.settings { color: #555; }
#controls { margin: 1em 0; display: flex; flex-wrap: wrap; gap: .4em 1.2em; align-items: center; }
#controls label { cursor: pointer; }
#search { padding: .2em .4em; min-width: 16em; }
table { border-collapse: collapse; }
th, td { padding: .35em .6em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: middle; }
th { background: #f2f2f2; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td.file { max-width: 40em; word-break: break-all; white-space: pre-wrap; }
.reason { color: #8a4b00; font-size: .9em; }
.verdict { font-weight: 600; white-space: nowrap; }
.v-pass { color: #1e7d3a; } .v-fail { color: #b3261e; } .v-damaged { color: #9c27b0; }
.v-incomplete { color: #b06000; } .v-not-checked { color: #555; }
img.thumb { display: block; image-rendering: pixelated; max-width: 160px; }
)";

// Sorting by a column's header, filtering by verdict and by a part of the name; the rows
// carry what they are sorted by in data- attributes.
const char* const PageScript = R"(
(function () {
  var table = document.getElementById('files');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var shown = document.getElementById('shown');
  function filter() {
    var allowed = {};
    document.querySelectorAll('input.verdict-filter').forEach(function (box) { allowed[box.value] = box.checked; });
    var text = document.getElementById('search').value.toLowerCase();
    var n = 0;
    rows.forEach(function (row) {
      var show = allowed[row.dataset.verdict] && row.dataset.file.toLowerCase().indexOf(text) >= 0;
      row.hidden = !show;
      if (show) n++;
    });
    shown.textContent = n + ' of ' + rows.length + ' files shown';
  }
  function sortBy(th) {
    var key = th.dataset.key, numeric = th.dataset.type === 'number';
    var descending = th.getAttribute('aria-sort') === 'ascending';
    table.querySelectorAll('th').forEach(function (h) { h.removeAttribute('aria-sort'); });
    th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
    rows.sort(function (a, b) {
      var x = a.dataset[key], y = b.dataset[key], d;
      if (numeric) {
        x = x === '' ? -Infinity : parseFloat(x);
        y = y === '' ? -Infinity : parseFloat(y);
        d = x < y ? -1 : x > y ? 1 : 0;
      } else {
        d = x < y ? -1 : x > y ? 1 : 0;
      }
      if (d === 0) d = parseInt(a.dataset.position, 10) - parseInt(b.dataset.position, 10);
      return descending ? -d : d;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  }
  table.querySelectorAll('th').forEach(function (th) {
    th.addEventListener('click', function () { sortBy(th); });
  });
  document.querySelectorAll('input.verdict-filter').forEach(function (box) { box.addEventListener('change', filter); });
  document.getElementById('search').addEventListener('input', filter);
  filter();
})();
)";

const char* VerdictClass(FileVerdict v) {
    switch (v) {
    case FileVerdict::Pass: return "v-pass";
    case FileVerdict::Fail: return "v-fail";
    case FileVerdict::Damaged: return "v-damaged";
    case FileVerdict::Incomplete: return "v-incomplete";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    // With no default label, a compiler can warn when a new verdict has no case here.
    case FileVerdict::NotChecked: break;
    }
    return "v-not-checked";
}

// For reading only: the settings are joined by single spaces with no quoting, so the text cannot
// be split back into them. IndexJson writes them as an array instead.
std::string SettingsText(const std::vector<std::string>& settings) {
    if (settings.empty()) return "default settings";
    std::string text;
    for (const std::string& s : settings) text += (text.empty() ? "" : " ") + s;
    return text;
}

}  // namespace

void SortForIndex(std::vector<IndexEntry>& entries) {
    // Compares enumerators by value, so reordering the enumeration reorders the index. Entries
    // with the same verdict and path keep the order they came in, which makes the result
    // repeatable.
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        if (a.result.verdict != b.result.verdict) return a.result.verdict < b.result.verdict;
        return a.result.input.path < b.result.input.path;
    });
}

int BatchExitStatus(const std::vector<IndexEntry>& entries) {
    int status = 0;
    for (const IndexEntry& e : entries) {
        const FileVerdict v = e.result.verdict;
        // Returns at once because nothing outranks 2. A 1 is only remembered, since a later entry
        // may still raise it: fail, pass, incomplete ends with 2, fail, pass with 1. No entries at
        // all give 0.
        if (v == FileVerdict::NotChecked || v == FileVerdict::Incomplete) return 2;
        if (v != FileVerdict::Pass) status = 1;
    }
    return status;
}

std::string IndexJson(const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                      const std::string& toolVersion) {
    std::string json = "{\"type\":\"batch_index\",\"tool\":{\"name\":\"tambril-check\",\"version\":" +
                       JsonString(toolVersion) + "},\"settings\":[";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (i) json += ',';
        json += JsonString(settings[i]);
    }
    json += "],\"counts\":{\"files\":" + std::to_string(entries.size());
    // Each verdict gets its count even when it is 0, so a script can read the key without testing
    // for it.
    for (FileVerdict v : Verdicts) {
        const auto n = std::count_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.result.verdict == v; });
        json += ',';
        json += JsonString(FileVerdictName(v)) + ":" + std::to_string(n);
    }
    // This is the status of the whole batch; the "exit_status" inside each entry below is that of
    // the one file's check.
    json += "},\"exit_status\":" + std::to_string(BatchExitStatus(entries)) + ",\"files\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileResult& r = entries[i].result;
        const bool summary = !r.summary.IsNull();
        if (i) json += ',';
        // The line break before each entry puts every file on a line of its own, which lets the
        // index be searched and compared line by line. The comma is added before it, from the
        // second entry on, so none trails after the last.
        json += "\n{\"path\":" + JsonString(r.input.path) +
                ",\"folder\":" + JsonString(r.input.folder) + ",\"relative\":" + JsonString(r.input.relative) +
                ",\"verdict\":" + JsonString(FileVerdictName(r.verdict)) +
                ",\"reason\":" + (r.reason.empty() ? "null" : JsonString(r.reason)) +
                ",\"exit_status\":" + std::to_string(r.exitStatus) +
                ",\"size\":" + std::to_string(r.input.size) + ",\"modified_ns\":" + std::to_string(r.input.modifiedNs) +
                ",\"fingerprint\":" + JsonString(r.input.fingerprint);
        // A result may have no summary. The other branch writes the same keys with null, so
        // entries have one shape and null can be told from a true 0; a key added to one branch
        // belongs in the other too.
        if (summary) {
            json += ",\"frames\":" + std::to_string(r.summary["frames"].Integer()) +
                    ",\"frames_failing\":" + std::to_string(r.summary["frames_failing"].Integer()) +
                    ",\"share_percent\":" + NumberOrNull(ShareText(r)) +
                    ",\"worst_frame\":" + (r.summary["worst_frame"].IsNull() ? "null" : r.summary["worst_frame"].text) +
                    ",\"worst_share_percent\":" + NumberOrNull(r.summary["worst_share_percent"].text) +
                    ",\"decode_errors\":" + std::to_string(DecodeErrors(r)) +
                    ",\"frames_lost\":" + std::to_string(FramesLost(r)) +
                    ",\"duration_seconds\":" + NumberOrNull(DurationSeconds(r));
        } else {
            json += ",\"frames\":null,\"frames_failing\":null,\"share_percent\":null,\"worst_frame\":null,"
                    "\"worst_share_percent\":null,\"decode_errors\":null,\"frames_lost\":null,\"duration_seconds\":null";
        }
        // Paths are relative to the folder of the index and are not URL-escaped, unlike the page's
        // links: a script opens them as file names. "page" is null when the result has no page.
        json += ",\"result\":" + JsonString("files/" + entries[i].key + ".json") +
                ",\"page\":" + (r.page ? JsonString("files/" + entries[i].key + ".html") : "null") + "}";
    }
    return json + "\n]}\n";
}

std::string IndexHtml(const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                      const std::string& toolVersion) {
    std::size_t counts[std::size(Verdicts)] = {};
    // Counted in one pass into slots numbered by verdict; a verdict value at or past the array's
    // length would write outside it.
    for (const IndexEntry& e : entries) ++counts[static_cast<int>(e.result.verdict)];
    const std::string title = "tambril-check: " + Count(entries.size(), "file", "files");
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscape(title) +
                       "</title>\n<style>" + PageStyle + "</style>\n</head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n";
    std::string said;
    // Verdicts with no files are left out of this sentence, while the checkboxes below show all of
    // them with their counts, 0 included.
    for (FileVerdict v : Verdicts) {
        const std::size_t n = counts[static_cast<int>(v)];
        if (n > 0) said += std::string(said.empty() ? "" : ", ") + std::to_string(n) + " " + FileVerdictName(v);
    }
    html += "<p class=\"counts\">" + HtmlEscape(said.empty() ? "no files" : said) + "</p>\n<p class=\"settings\">" +
            HtmlEscape(SettingsText(settings) + "; tambril-check " + toolVersion) + "</p>\n<div id=\"controls\">\n";
    // The value must be the same text as the rows' data-verdict, because the script looks up a
    // row's verdict among the boxes by that string. All boxes start checked, so the page opens
    // with every file shown.
    for (FileVerdict v : Verdicts) {
        html += "<label><input type=\"checkbox\" class=\"verdict-filter\" value=\"" + std::string(FileVerdictName(v)) +
                "\" checked> " + FileVerdictName(v) + " (" + std::to_string(counts[static_cast<int>(v)]) + ")</label>\n";
    }
    // Each header's data-key names the data- attribute of the rows that the script sorts by, and
    // data-type says whether to compare it as a number. A new column needs its header, its
    // attribute on the row and its cell, in the same place in the order.
    html += "<input type=\"search\" id=\"search\" placeholder=\"Show names containing\">\n<span id=\"shown\"></span>\n</div>\n"
            "<table id=\"files\">\n<thead><tr>"
            "<th data-key=\"rank\" data-type=\"number\">Verdict</th>"
            "<th data-key=\"file\" data-type=\"text\">File</th>"
            "<th data-key=\"share\" data-type=\"number\">Out of range</th>"
            "<th data-key=\"worst\" data-type=\"number\">Worst frame</th>"
            "<th data-key=\"errors\" data-type=\"number\">Decode errors</th>"
            "<th data-key=\"duration\" data-type=\"number\">Duration</th>"
            "<th data-key=\"frames\" data-type=\"number\">Frames</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileResult& r = entries[i].result;
        const bool summary = !r.summary.IsNull();
        // These texts stay empty where there is no value. The script takes an empty number as
        // minus infinity, so such files come first when a column is sorted upwards and last when
        // sorted downwards, apart from files that really have 0.
        const std::string share = summary ? ShareText(r) : "";
        const std::string worstShare = summary && !r.summary["worst_frame"].IsNull() ? r.summary["worst_share_percent"].text : "";
        const std::string duration = summary ? DurationSeconds(r) : "";
        // The page adds damaged and lost frames into one figure, 3 and 2 showing as 5; the JSON
        // keeps them apart.
        const std::string errors = summary ? std::to_string(DecodeErrors(r) + FramesLost(r)) : "";
        const std::string frames = summary ? std::to_string(r.summary["frames"].Integer()) : "";
        // data-position holds the original place, which settles ties when a column is sorted.
        // data-rank is the verdict's value, so sorting upwards by verdict brings back the grouping
        // of SortForIndex.
        html += "<tr data-position=\"" + std::to_string(i) + "\" data-rank=\"" + std::to_string(static_cast<int>(r.verdict)) +
                "\" data-verdict=\"" + FileVerdictName(r.verdict) + "\" data-file=\"" + HtmlEscape(r.input.path) +
                "\" data-share=\"" + share + "\" data-worst=\"" + worstShare + "\" data-errors=\"" + errors +
                "\" data-duration=\"" + duration + "\" data-frames=\"" + frames + "\">";
        html += "<td class=\"verdict " + std::string(VerdictClass(r.verdict)) + "\">" + FileVerdictName(r.verdict) + "</td>";
        html += "<td class=\"file\">";
        if (r.page) {
            // Escaped twice for two readers: first as a URL, then as HTML for the attribute. The
            // visible path needs only the HTML step.
            html += "<a href=\"" + HtmlEscape(UrlPath("files/" + entries[i].key + ".html")) + "\">" + HtmlEscape(r.input.path) + "</a>";
        } else {
            html += HtmlEscape(r.input.path);
        }
        if (!r.reason.empty()) html += "<div class=\"reason\">" + HtmlEscape(r.reason) + "</div>";
        html += "</td><td class=\"number\">" + (share.empty() ? "" : share + "%") + "</td><td>";
        if (!worstShare.empty()) {
            // The picture is embedded as base64, so the page needs no image files beside it.
            // Without one, the frame's number and share still appear.
            if (!r.thumbnail.empty()) {
                html += "<img class=\"thumb\" alt=\"frame " + r.summary["worst_frame"].text + "\" src=\"data:image/png;base64," +
                        Base64(r.thumbnail) + "\">";
            }
            html += "frame " + r.summary["worst_frame"].text + ", " + worstShare + "%";
        }
        html += "</td><td class=\"number\">" + errors + "</td><td class=\"number\">" + DurationText(duration) +
                "</td><td class=\"number\">" + frames + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n<script>" + std::string(PageScript) + "</script>\n</body>\n</html>\n";
    return html;
}

void InstallIndex(const std::string& out, const std::vector<IndexEntry>& entries, const std::vector<std::string>& settings,
                  const std::string& toolVersion, const std::vector<FileId>& inputs) {
    const OutputTarget jsonTarget = FindOutputTarget("--out", Under(out, "index.json"));
    const OutputTarget htmlTarget = FindOutputTarget("--out", Under(out, "index.html"));
    // Both targets are checked before either is opened for writing, so an input named like one of
    // them stops the install with nothing written.
    RefuseInput(jsonTarget, inputs);
    RefuseInput(htmlTarget, inputs);
    OutputFile json(jsonTarget), html(htmlTarget);
    json.Write(IndexJson(entries, settings, toolVersion));
    html.Write(IndexHtml(entries, settings, toolVersion));
    // Both files are completed before the installer gets either. A failure up to here throws while
    // the index already in place is still untouched, and a new JSON file never lands beside an old
    // page because the second render failed.
    json.Finish();
    html.Finish();
    OutputInstaller installer;
    installer.Add(json);
    installer.Add(html);
    installer.InstallAll();
}

std::string CountsText(const std::vector<IndexEntry>& entries) {
    std::size_t counts[std::size(Verdicts)] = {};
    for (const IndexEntry& e : entries) ++counts[static_cast<int>(e.result.verdict)];
    std::string said;
    // Passing files come first here, unlike in the page's counts: 3 passing and 1 failing give ":
    // 3 pass, 1 fail", where the page says "1 fail, 3 pass".
    for (FileVerdict v : {FileVerdict::Pass, FileVerdict::Fail, FileVerdict::Damaged, FileVerdict::Incomplete, FileVerdict::NotChecked}) {
        const std::size_t n = counts[static_cast<int>(v)];
        if (n > 0) said += std::string(said.empty() ? "" : ", ") + std::to_string(n) + " " + FileVerdictName(v);
    }
    return said.empty() ? "" : ": " + said;
}
