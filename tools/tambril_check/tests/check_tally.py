"""The tally of this folder's test scripts: every failure said as it is found, and counted.

Three ways to count. A script of groups calls check() within a group, silent while it holds,
and passed() at the group's end: the group passed when it added no failure. A script of
single checks calls check_each(), which says and counts each one. A script whose checks
all count as one calls fail() and check() alone, and ends with whole()."""

FAILURES = []
_COUNTS = {"passed": 0, "failed": 0}
_REPORTED = [0]  # failures already counted in a group


def fail(what):
    FAILURES.append(what)
    print("FAIL:", what)


def check(condition, what):
    if not condition:
        fail(what)
    return condition


def passed(what):
    """Ends a group: ok when it added no failure."""
    failed = len(FAILURES) > _REPORTED[0]
    print(("FAILED: " if failed else "ok: ") + what)
    _COUNTS["failed" if failed else "passed"] += 1
    _REPORTED[0] = len(FAILURES)


def check_each(condition, what):
    """A check of its own, said either way."""
    if condition:
        print("ok: " + what)
    else:
        FAILURES.append(what)
        print("FAIL: " + what)
    _COUNTS["passed" if condition else "failed"] += 1
    _REPORTED[0] = len(FAILURES)
    return condition


def summary():
    """The last line, and the exit status: 1 when anything failed."""
    print("%d passed, %d failed" % (_COUNTS["passed"], _COUNTS["failed"]))
    return 1 if FAILURES else 0


def whole():
    """The last line of a script that counts as one check, and its exit status."""
    print("%d passed, %d failed" % (0 if FAILURES else 1, 1 if FAILURES else 0))
    return 1 if FAILURES else 0
