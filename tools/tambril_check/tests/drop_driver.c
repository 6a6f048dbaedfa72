/* Starts a console program as Explorer starts one for a file dropped on it, or as a command
 * prompt does, and plays the person at its window.
 *
 *   drop_driver own SCREEN PROMPT TITLE PROGRAM [ARGUMENTS...]
 *     The program gets a console window of its own (CREATE_NEW_CONSOLE). Once a window whose
 *     title starts with TITLE is there and the console shows PROMPT, what it shows goes to
 *     SCREEN (UTF-8, a line per row, trailing blanks cut); then a key is pressed, and the
 *     driver exits with the program's exit status. With "own-nokey" no key is pressed: the
 *     driver says whether the program still waits after two seconds, ends it, and exits 0
 *     when it waited.
 *   drop_driver shared ERRORS PROGRAM [ARGUMENTS...]
 *     The program shares the driver's console, as from a command prompt, its standard error
 *     going to the file ERRORS: the driver exits with its exit status, or 99 when it did not
 *     end by itself.
 *
 * It needs a display: Wine's console window is a real window (Xvfb in the tests). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static const DWORD Patience = 120000; /* ms */

static int fail(const char* what) {
    fprintf(stderr, "drop_driver: %s (error %lu)\n", what, GetLastError());
    return 98;
}

/* The command line of PROGRAM and its arguments, each quoted. */
static wchar_t* command_line(int argc, wchar_t** argv) {
    size_t size = 1;
    for (int i = 0; i < argc; ++i) size += 2 * wcslen(argv[i]) + 3;
    wchar_t* line = calloc(size, sizeof *line);
    for (int i = 0; i < argc; ++i) {
        if (i) wcscat(line, L" ");
        wcscat(line, L"\"");
        wcscat(line, argv[i]);
        wcscat(line, L"\"");
    }
    return line;
}

struct title_search {
    const wchar_t* start;
    int found;
};

static BOOL CALLBACK look_at_window(HWND window, LPARAM data) {
    struct title_search* search = (struct title_search*)data;
    wchar_t title[512];
    if (GetWindowTextW(window, title, 512) > 0 && wcsncmp(title, search->start, wcslen(search->start)) == 0) {
        search->found = 1;
        return FALSE;
    }
    return TRUE;
}

/* What the console of process `id` shows, rows joined by newlines; NULL when it cannot be read. */
static wchar_t* read_screen(DWORD id) {
    if (!AttachConsole(id)) return NULL;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    wchar_t* text = NULL;
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
        const int width = info.dwSize.X, rows = info.dwCursorPosition.Y + 1;
        text = calloc((size_t)(width + 1) * rows + 1, sizeof *text);
        wchar_t* row = calloc((size_t)width + 1, sizeof *row);
        for (int y = 0; y < rows; ++y) {
            DWORD got = 0;
            COORD at = {0, (SHORT)y};
            ReadConsoleOutputCharacterW(out, row, width, at, &got);
            while (got > 0 && row[got - 1] == L' ') --got;
            row[got] = 0;
            wcscat(text, row);
            wcscat(text, L"\n");
        }
        free(row);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
    return text;
}

static int press_a_key(DWORD id) {
    if (!AttachConsole(id)) return 0;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, 0, NULL);
    INPUT_RECORD keys[2];
    memset(keys, 0, sizeof keys);
    keys[0].EventType = KEY_EVENT;
    keys[0].Event.KeyEvent.bKeyDown = TRUE;
    keys[0].Event.KeyEvent.wRepeatCount = 1;
    keys[0].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
    keys[0].Event.KeyEvent.uChar.UnicodeChar = L' ';
    keys[1] = keys[0];
    keys[1].Event.KeyEvent.bKeyDown = FALSE;
    DWORD written = 0;
    const int done = in != INVALID_HANDLE_VALUE && WriteConsoleInputW(in, keys, 2, &written) && written == 2;
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    FreeConsole();
    return done;
}

static int own(int argc, wchar_t** argv, int key) {
    const wchar_t *screen = argv[0], *prompt = argv[1], *title = argv[2];
    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION child;
    FreeConsole();
    /* A desktop of the run's own: Wine gives it a window on this process's display, whatever
       display (or none) the desktop that Wine's server already has was made on. */
    HDESK desktop = CreateDesktopW(L"tambril-drop", NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desktop || !SetThreadDesktop(desktop)) return fail("cannot make a desktop");
    start.lpDesktop = L"tambril-drop";
    if (!CreateProcessW(NULL, command_line(argc - 3, argv + 3), NULL, NULL, FALSE, CREATE_NEW_CONSOLE, NULL, NULL,
                        &start, &child)) {
        return fail("cannot start the program");
    }
    /* Not one look at its console before its window has its title: the program asks first
       whether the console is its own, and a look attaches the driver to it. */
    struct title_search search = {title, 0};
    DWORD waited = 0;
    for (; !search.found && waited < Patience; waited += 50) {
        if (WaitForSingleObject(child.hProcess, 50) == WAIT_OBJECT_0) return fail("the program ended before its window had its title");
        EnumWindows(look_at_window, (LPARAM)&search);
    }
    wchar_t* shown = NULL;
    for (; waited < Patience; waited += 100) {
        free(shown);
        shown = read_screen(child.dwProcessId);
        if (shown && wcsstr(shown, prompt)) break;
        if (WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) return fail("the program ended without the prompt");
    }
    if (!shown || !wcsstr(shown, prompt)) return fail("no prompt in time");
    FILE* file = _wfopen(screen, L"wb");
    const int size = WideCharToMultiByte(CP_UTF8, 0, shown, -1, NULL, 0, NULL, NULL);
    char* bytes = malloc((size_t)size);
    WideCharToMultiByte(CP_UTF8, 0, shown, -1, bytes, size, NULL, NULL);
    if (!file || fwrite(bytes, 1, (size_t)size - 1, file) != (size_t)size - 1 || fclose(file) != 0) {
        return fail("cannot write the screen's text");
    }
    if (!key) {
        const int waits = WaitForSingleObject(child.hProcess, 2000) == WAIT_TIMEOUT;
        printf("%s\n", waits ? "still waiting" : "ended");
        TerminateProcess(child.hProcess, 0);
        return waits ? 0 : 1;
    }
    if (!press_a_key(child.dwProcessId)) return fail("cannot press a key");
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 0);
        return fail("the program did not end after the key");
    }
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}

static int shared(int argc, wchar_t** argv) {
    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION child;
    FreeConsole();
    if (!AllocConsole()) return fail("cannot make a console");
    /* Its standard error into ERRORS, to say why when it fails; input and output stay the console's. */
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE errors = CreateFileW(argv[0], GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
    if (errors == INVALID_HANDLE_VALUE) return fail("cannot make the file for standard error");
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = errors;
    if (!CreateProcessW(NULL, command_line(argc - 1, argv + 1), NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
        return fail("cannot start the program");
    }
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 0);
        return 99;
    }
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 6 && wcscmp(argv[1], L"own") == 0) return own(argc - 2, argv + 2, 1);
    if (argc >= 6 && wcscmp(argv[1], L"own-nokey") == 0) return own(argc - 2, argv + 2, 0);
    if (argc >= 4 && wcscmp(argv[1], L"shared") == 0) return shared(argc - 2, argv + 2);
    fprintf(stderr, "usage: drop_driver own|own-nokey SCREEN PROMPT TITLE PROGRAM [ARGUMENTS...]\n"
                    "       drop_driver shared ERRORS PROGRAM [ARGUMENTS...]\n");
    return 98;
}
