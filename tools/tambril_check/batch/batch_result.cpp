// One file's result in a batch, written and read back.
#include "tools/tambril_check/batch/batch_result.h"

#include <algorithm>
#include <cstdio>

#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/batch/batch_thumbnail.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/report.h"

namespace {

// Gives a checked input its identity, verdict and stored form. Fingerprint hashes the size and
// both ends of the content, FileVerdictOf judges a parsed summary together with an exit status,
// and ResultJson and ReadResult carry the whole to JSON and back. ResultJson takes the summary
// from the raw text in summaryJson, while ReadResult fills only the parsed one, which ShareText
// and DurationSeconds read. A result read back therefore needs summaryJson set before it is
// written again, or its summary becomes null.
constexpr std::uint64_t FingerprintPart = 1u << 20;

// Takes the running hash, so calls chain: length, head and tail hashed in turn give the same value
// as one call over all three joined.
std::uint64_t Fnv1a(std::uint64_t hash, const std::string& bytes) {
    for (const char c : bytes) {
        // Without the cast a byte above 0x7F could be sign-extended and flip the upper 56 bits of
        // the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

constexpr const char* PngData = "data:image/png;base64,";

}  // namespace

// These texts are also the stored form: ReadResult compares against them, so a renamed verdict
// makes results already written read as NotChecked.
const char* FileVerdictName(FileVerdict verdict) {
    switch (verdict) {
    case FileVerdict::Pass: return "pass";
    case FileVerdict::Fail: return "fail";
    case FileVerdict::Incomplete: return "incomplete";
    case FileVerdict::Damaged: return "damaged";
    case FileVerdict::NotChecked: break;
    }
    return "could not be checked";
}

bool Fingerprint(const std::string& path, std::uint64_t size, std::string& fingerprint, std::string& why) {
    std::string length;
    // Shifts fix the byte order whatever the machine's own: size 258 gives 02 01 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) length += static_cast<char>((size >> (8 * i)) & 0xFF);
    std::uint64_t hash = Fnv1a(0xcbf29ce484222325ULL, length);
    std::string bytes;
    const std::uint64_t head = std::min(size, FingerprintPart);
    if (!ReadFileBytes(path, 0, static_cast<std::size_t>(head), bytes, why)) return false;
    hash = Fnv1a(hash, bytes);
    // The tail starts where the head ends or later, so no byte is hashed twice: 1.5 MiB gives a
    // head of 1 MiB and a tail of 0.5 MiB, 5 MiB gives the first and the last MiB.
    const std::uint64_t tail = std::min(size - head, FingerprintPart);
    if (tail > 0) {
        if (!ReadFileBytes(path, size - tail, static_cast<std::size_t>(tail), bytes, why)) return false;
        hash = Fnv1a(hash, bytes);
    }
    char text[40];
    std::snprintf(text, sizeof text, "fnv1a64-ends:%016llx", static_cast<unsigned long long>(hash));
    fingerprint = text;
    return true;
}

FileVerdict FileVerdictOf(const JsonValue& summary, int exitStatus) {
    if (summary.kind != JsonValue::Kind::Object) return FileVerdict::NotChecked;
    // Tested before the pass flag, so an unfinished run never counts as a pass.
    if (!summary["complete"].boolean) return FileVerdict::Incomplete;
    // Both must agree: a summary that says pass with exit status 1 goes on to Damaged or Fail.
    if (summary["pass"].boolean && exitStatus == 0) return FileVerdict::Pass;
    const JsonValue& damage = summary["decode_errors"];
    const bool damaged = damage["frames"].Integer() > 0 || damage["frames_lost"].Integer() > 0;
    return damaged && !damage["allowed"].boolean ? FileVerdict::Damaged : FileVerdict::Fail;
}

std::string ResultJson(const FileResult& r) {
    std::string json = "{\"type\":\"batch_result\",\"input\":{\"path\":" + JsonString(r.input.path) +
                       ",\"folder\":" + JsonString(r.input.folder) + ",\"relative\":" + JsonString(r.input.relative) +
                       ",\"size\":" + std::to_string(r.input.size) +
                       ",\"modified_ns\":" + std::to_string(r.input.modifiedNs) +
                       ",\"fingerprint\":" + JsonString(r.input.fingerprint) + "},\"settings\":[";
    for (std::size_t i = 0; i < r.settings.size(); ++i) {
        if (i) json += ',';
        json += JsonString(r.settings[i]);
    }
    // Spliced in unescaped, as the summary is below, so the text must already be valid JSON.
    json += "],\"check_settings\":" + (r.checkSettings.empty() ? std::string("null") : r.checkSettings);
    json += ",\"tool\":{\"name\":\"tambril-check\",\"version\":" + JsonString(r.toolVersion) + "}";
    json += ",\"verdict\":" + JsonString(FileVerdictName(r.verdict)) +
            ",\"reason\":" + (r.reason.empty() ? "null" : JsonString(r.reason)) +
            ",\"exit_status\":" + std::to_string(r.exitStatus) + ",\"page\":" + (r.page ? "true" : "false") +
            ",\"thumbnail\":" + (r.thumbnail.empty() ? "null" : JsonString(PngData + Base64(r.thumbnail)));
    std::string summary = r.summaryJson;
    while (!summary.empty() && (summary.back() == '\n' || summary.back() == ' ')) summary.pop_back();
    json += ",\"summary\":" + (summary.empty() ? std::string("null") : summary) + "}\n";
    return json;
}

bool ReadResult(const std::string& text, FileResult& r) {
    JsonValue v;
    if (!ParseJson(text, v) || v["type"].String() != "batch_result") return false;
    const JsonValue& in = v["input"];
    r.input.path = in["path"].String();
    r.input.folder = in["folder"].String();
    r.input.relative = in["relative"].String();
    // The fallback -1 turns into the largest 64-bit value, which matches no real file's size.
    r.input.size = static_cast<std::uint64_t>(in["size"].Integer(-1));
    r.input.modifiedNs = in["modified_ns"].Integer();
    r.input.fingerprint = in["fingerprint"].String();
    r.settings.clear();
    for (const JsonValue& s : v["settings"].items) r.settings.push_back(s.String());
    r.checkSettings = v["check_settings"].IsNull() ? "" : JsonText(v["check_settings"]);
    r.toolVersion = v["tool"]["version"].String();
    const std::string verdict = v["verdict"].String();
    r.verdict = FileVerdict::NotChecked;
    // NotChecked is left out because it is the starting value: its own text and an unknown one
    // both end there.
    for (FileVerdict k : {FileVerdict::Fail, FileVerdict::Damaged, FileVerdict::Incomplete, FileVerdict::Pass}) {
        if (verdict == FileVerdictName(k)) r.verdict = k;
    }
    r.reason = v["reason"].String();
    r.exitStatus = static_cast<int>(v["exit_status"].Integer(2));
    r.page = v["page"].boolean;
    const std::string& thumbnail = v["thumbnail"].String();
    r.thumbnail.clear();
    // A null thumbnail just stays empty; only bad base64 after the prefix rejects the result. Most
    // of `r` is overwritten by then, so a caller must not use it after false.
    if (thumbnail.compare(0, std::string(PngData).size(), PngData) == 0 &&
        !Base64Decode(thumbnail.substr(std::string(PngData).size()), r.thumbnail)) {
        return false;
    }
    r.summary = v["summary"];
    return true;
}

std::string ShareText(const FileResult& r) {
    const std::int64_t pixels = r.summary["pixels"].Integer();
    // Also keeps the division below from a zero count.
    if (pixels <= 0) return "";
    return Percent(100.0 * static_cast<double>(r.summary["out_of_range"].Integer()) / static_cast<double>(pixels));
}

std::string DurationSeconds(const FileResult& r) {
    const JsonValue& in = r.summary["input"];
    const double fps = in["frames_per_second"].Number();
    // The frame count wins over the stated duration whenever a rate is known: 250 frames at 25 per
    // second give 10 seconds.
    if (fps > 0) return Fixed(static_cast<double>(in["frames"].Integer()) / fps, 3);
    if (!in["stated_duration_seconds"].IsNull()) return Fixed(in["stated_duration_seconds"].Number(), 3);
    return "";
}
