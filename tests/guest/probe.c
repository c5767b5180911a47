/* A small Windows console program the guest's self-test runs, built once
 * for i686 and once for x86_64. Each command shows one thing the host must
 * see through tools/guest32:
 *   probe bits               "pointer N bits"
 *   probe exit N             a line on stdout, a line on stderr, exit code N
 *   probe echo TEXT...       each argument back as UTF-8, one a line, through
 *                            WriteConsoleW where stdout is a console and
 *                            WriteFile of UTF-8 where it is not
 *   probe acp                the ANSI code page, then a Chinese text printed
 *                            with printf in that code page
 *   probe write PATH TEXT    PATH (created) holds TEXT as UTF-8; prints the
 *                            full Windows path it wrote
 *   probe meet MINE THEIRS   creates MINE, then waits (30 s at most) for
 *                            THEIRS: passes only if another job runs alongside
 *   probe threads            four threads and a caught access violation
 *   probe crash              an access violation nobody catches
 * Exit code 2 for a usage error or a failed call. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

static const wchar_t chinese[] = L"\x4E2D\x6587\x6D4B\x8BD5"; /* 中文测试 */

/* put_utf16: writes TEXT and a newline to HANDLE as the user would see it;
 * returns 0, or 2 if the write failed. */
static int put_utf16(HANDLE out, const wchar_t *text)
{
    DWORD mode, done;
    if (GetConsoleMode(out, &mode)) {
        return WriteConsoleW(out, text, (DWORD)wcslen(text), &done, NULL) &&
               WriteConsoleW(out, L"\n", 1, &done, NULL) ? 0 : 2;
    }
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf - 1, NULL, NULL);
    if (n <= 0) return 2;
    buf[n - 1] = '\n';
    return WriteFile(out, buf, (DWORD)n, &done, NULL) && done == (DWORD)n ? 0 : 2;
}

static DWORD WINAPI add_up(LPVOID arg)
{
    volatile LONG *sum = arg;
    for (int i = 0; i < 1000; i++) InterlockedIncrement(sum);
    return 0;
}

/* where the faulting store below resumes: its address is taken from a label
 * right after the instruction, whatever its length */
extern char probe_resume[] __asm__("probe_resume");

static LONG WINAPI skip_fault(EXCEPTION_POINTERS *e)
{
    if (e->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
#ifdef _WIN64
    e->ContextRecord->Rip = (DWORD64)(ULONG_PTR)probe_resume;
#else
    e->ContextRecord->Eip = (DWORD)(ULONG_PTR)probe_resume;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

static __attribute__((noinline)) int threads_and_fault(void)
{
    volatile LONG sum = 0;
    HANDLE t[4];
    for (int i = 0; i < 4; i++) {
        t[i] = CreateThread(NULL, 0, add_up, (LPVOID)&sum, 0, NULL);
        if (!t[i]) return 2;
    }
    WaitForMultipleObjects(4, t, TRUE, INFINITE);
    PVOID handler = AddVectoredExceptionHandler(1, skip_fault);
    volatile int caught = 0;
    __asm__ volatile("movl $1, %%eax\n\t"
                     "movl %%eax, (%1)\n"
                     "probe_resume:\n\t"
                     "movl %%eax, %0"
                     : "=m"(caught) : "r"((int *)16) : "eax", "memory");
    RemoveVectoredExceptionHandler(handler);
    printf("threads %ld, fault caught %d\n", (long)sum, caught);
    return sum == 4000 && caught ? 0 : 2;
}

int main(void)
{
    int argc;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!argv || argc < 2) return 2;
    const wchar_t *cmd = argv[1];

    if (!wcscmp(cmd, L"bits")) {
        printf("pointer %u bits\n", (unsigned)(sizeof(void *) * 8));
        return 0;
    }
    if (!wcscmp(cmd, L"exit") && argc == 3) {
        printf("to stdout\n");
        fflush(stdout);
        fprintf(stderr, "to stderr\n");
        return _wtoi(argv[2]);
    }
    if (!wcscmp(cmd, L"echo")) {
        for (int i = 2; i < argc; i++)
            if (put_utf16(out, argv[i])) return 2;
        return 0;
    }
    if (!wcscmp(cmd, L"acp")) {
        char text[64];
        if (WideCharToMultiByte(CP_ACP, 0, chinese, -1, text, sizeof text, NULL, NULL) <= 0) return 2;
        printf("acp %u\n%s\n", GetACP(), text);
        return 0;
    }
    if (!wcscmp(cmd, L"write") && argc == 4) {
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (f == INVALID_HANDLE_VALUE) return 2;
        int r = put_utf16(f, argv[3]);
        CloseHandle(f);
        wchar_t full[MAX_PATH];
        if (r || !GetFullPathNameW(argv[2], MAX_PATH, full, NULL)) return 2;
        return put_utf16(out, full);
    }
    if (!wcscmp(cmd, L"meet") && argc == 4) {
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (f == INVALID_HANDLE_VALUE) return 2;
        CloseHandle(f);
        for (int i = 0; i < 300; i++) {
            if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) {
                printf("met\n");
                return 0;
            }
            Sleep(100);
        }
        printf("alone\n");
        return 2;
    }
    if (!wcscmp(cmd, L"threads")) return threads_and_fault();
    if (!wcscmp(cmd, L"crash")) {
        int *volatile nowhere = (int *)16;
        *nowhere = 1;
        return 0;
    }
    return 2;
}
