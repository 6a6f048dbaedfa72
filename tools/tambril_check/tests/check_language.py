#!/usr/bin/env python3
# The language of what people read, end to end: the page, the plot and the two summary lines
# on standard error are Japanese with --lang ja and in a Japanese locale (LC_ALL, else
# LC_MESSAGES, else LANG), English in any other locale and with --lang en in a Japanese one.
# The report (CSV and JSON Lines) and the JSON summary are the same bytes in every run but for
# the time the run took; the page's ids hold the same numbers, the plot's lines lie where they
# lay, and the summary lines carry the same numbers. --lang with any other value is a usage
# error before anything is read or written.
# Usage: check_language.py path/to/tambril-check SAMPLE.y4m
import html.parser
import os
import re
import subprocess
import sys
import tempfile

TOOL, SAMPLE = sys.argv[1], sys.argv[2]
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE")
JAPANESE = re.compile("[\u3040-\u30ff\u4e00-\u9fff]")  # kana and kanji
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


# (what, the locale's variables, arguments, the language expected)
CASES = [
    ("--lang ja", {}, ["--lang", "ja"], "ja"),
    ("LANG=ja_JP.UTF-8", {"LANG": "ja_JP.UTF-8"}, [], "ja"),
    ("LANG=ja", {"LANG": "ja"}, [], "ja"),
    ("LC_MESSAGES=ja_JP.UTF-8 before LANG=C", {"LC_MESSAGES": "ja_JP.UTF-8", "LANG": "C"}, [], "ja"),
    ("LC_ALL=ja_JP.UTF-8 before LANG=en_US.UTF-8", {"LC_ALL": "ja_JP.UTF-8", "LANG": "en_US.UTF-8"}, [], "ja"),
    ("LC_ALL empty, LANG=ja_JP.UTF-8", {"LC_ALL": "", "LANG": "ja_JP.UTF-8"}, [], "ja"),
    ("no locale set", {}, [], "en"),
    ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, [], "en"),
    ("LC_ALL=C before LANG=ja_JP.UTF-8", {"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, [], "en"),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, [], "en"),
    ("--lang en in a Japanese locale", {"LC_ALL": "ja_JP.UTF-8", "LANG": "ja_JP.UTF-8"}, ["--lang", "en"], "en"),
    ("--lang ja in an English locale", {"LC_ALL": "en_GB.UTF-8"}, ["--lang", "ja"], "ja"),
]


def environment(locale):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.update(locale)
    return env


class Page(html.parser.HTMLParser):
    """The page's language, and the text inside each element with an id."""
    def __init__(self, text):
        super().__init__()
        self.lang, self.ids, self.open = None, {}, []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html":
            self.lang = a.get("lang")
        if tag in ("img", "meta", "br"):
            return
        self.open.append((tag, a.get("id")))
        if a.get("id"):
            self.ids[a["id"]] = ""

    def handle_endtag(self, tag):
        while self.open and self.open.pop()[0] != tag:
            pass

    def handle_data(self, data):
        for _, ident in self.open:
            if ident:
                self.ids[ident] += data


def numbers(text):
    return re.findall(r"-?[0-9]+(?:\.[0-9]+)?", text)


def without_time(text):
    """A summary or report without the time the run took."""
    return re.sub(rb'"elapsed_seconds":[0-9.]+', b'"elapsed_seconds":T', text)


def shown_text(svg):
    return " ".join(re.findall(r">([^<>]+)</text>", svg))


def run_case(tmp, what, locale, arguments):
    out = os.path.join(tmp, re.sub(r"[^A-Za-z0-9]+", "_", what))
    os.mkdir(out)
    paths = {k: os.path.join(out, n) for k, n in
             (("csv", "r.csv"), ("summary", "s.json"), ("page", "p.html"), ("plot", "t.svg"), ("jsonl", "r.jsonl"))}
    env = environment(locale)
    first = subprocess.run([TOOL, SAMPLE, "--max-share", "5", "--report", paths["csv"], "--summary", paths["summary"],
                            "--html", paths["page"], "--plot", paths["plot"]] + arguments,
                           capture_output=True, env=env)
    second = subprocess.run([TOOL, SAMPLE, "--max-share", "5", "--format", "jsonl", "--report", paths["jsonl"], "-q"]
                            + arguments, capture_output=True, env=env)
    if first.returncode != 1 or second.returncode != 1:
        fail("%s: exit %d and %d, expected 1: %s" % (what, first.returncode, second.returncode, first.stderr.decode()))
        return None
    got = {k: open(p, "rb").read() for k, p in paths.items()}
    got["stderr"] = first.stderr.decode("utf-8")
    return got


def check_language(what, got, language, english):
    page = Page(got["page"].decode("utf-8"))
    plot = got["plot"].decode("utf-8")
    lines = got["stderr"].splitlines()
    japanese = language == "ja"
    if page.lang != language:
        fail("%s: the page is <html lang=%r>" % (what, page.lang))
    verdict = "不合格" if japanese else "FAIL"
    if page.ids.get("verdict") != verdict or b'class="verdict fail" id="verdict"' not in got["page"]:
        fail("%s: the verdict shows %r" % (what, page.ids.get("verdict")))
    labels = shown_text(plot)
    if bool(JAPANESE.search(labels)) != japanese or ("R below" in labels) == japanese or \
            'data-series="R below"' not in plot:
        fail("%s: the plot's labels: %s" % (what, labels))
    if len(lines) != 2 or not all(line.startswith("tambril-check: ") for line in lines) or \
            any(bool(JAPANESE.search(line)) != japanese for line in lines) or \
            ("frames checked" in lines[1]) == japanese:
        fail("%s: standard error: %s" % (what, got["stderr"]))
    if english is None:
        return
    # What does not change with the language.
    for kind in ("csv", "jsonl", "summary"):
        if without_time(got[kind]) != without_time(english[kind]):
            fail("%s: the %s differs from the English run's" % (what, kind))
    english_page = Page(english["page"].decode("utf-8"))
    mine = {k: numbers(v) for k, v in page.ids.items() if k != "verdict"}
    theirs = {k: numbers(v) for k, v in english_page.ids.items() if k != "verdict"}
    if mine != theirs or len(mine) < 10:
        fail("%s: the page's ids hold %s, in English %s" % (what, mine, theirs))
    paths = re.findall(r'<path [^>]*\bd="([^"]*)"', plot)
    if not paths or paths != re.findall(r'<path [^>]*\bd="([^"]*)"', english["plot"].decode("utf-8")):
        fail("%s: the plot's lines are not where the English plot has them" % what)
    timeless = lambda text: sorted(numbers(re.sub(r"[0-9.]+ (s|秒)$", "", text, flags=re.M)))
    if timeless(got["stderr"]) != timeless(english["stderr"]):
        fail("%s: the summary lines' numbers differ from English:\n%s%s" % (what, got["stderr"], english["stderr"]))


with tempfile.TemporaryDirectory() as tmp:
    english = run_case(tmp, "English", {"LANG": "C.UTF-8"}, ["--lang", "en"])
    if english is None:
        sys.exit(1)
    check_language("English", english, "en", None)
    for what, locale, arguments, language in CASES:
        got = run_case(tmp, what, locale, arguments)
        if got is not None:
            check_language(what, got, language, english)
    print("ok: page, plot and summary lines in the language chosen; reports alike")

    # Any other language is refused before the input is opened, and no output is touched.
    report = os.path.join(tmp, "kept.csv")
    for arguments, message in ((["--lang", "xx"], 'tambril-check: --lang "xx" is neither en nor ja\n'),
                               (["--lang=ja_JP"], 'tambril-check: --lang "ja_JP" is neither en nor ja\n'),
                               (["--lang"], "tambril-check: --lang needs a value\n")):
        open(report, "wb").write(b"PREV\n")
        result = subprocess.run([TOOL, os.path.join(tmp, "missing.y4m"), "--report", report] + arguments,
                                capture_output=True, env=environment({"LANG": "ja_JP.UTF-8"}))
        if result.returncode != 2 or result.stderr.decode() != message or open(report, "rb").read() != b"PREV\n":
            fail("%s: exit %d, %r" % (" ".join(arguments), result.returncode, result.stderr.decode()))
    print("ok: --lang other than en or ja is a usage error")

print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
