// The Win32 pieces of the host and of the autostart layer, cross-compiled and run under wine.
// Plain checks without a test framework: each failure prints where and what, and the exit code
// is the number of failures.
#include "host/src/badge_rule.h"
#include "host/src/window_geometry.h"
#include "host/win32/arguments.h"
#include "host/win32/badge_icon.h"
#include "host/win32/process_setup.h"
#include "host/win32/taskbar_badge.h"
#include "host/win32/theme.h"
#include "platform/win32/run_key.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exercises the host's Win32 helpers one after another and counts what goes wrong. A failed check
// adds to this shared counter and the run goes on, so the tests that index pixels or read the
// version block guard themselves against missing data. Badge calls run against a fake taskbar
// passed in through a factory, while the registry, environment and library tests work on the real
// state of the user and process. That makes set-up, clean-up and the order of calls in main part
// of the tests.
int failures = 0;

// The do-while makes each use one statement, so it can follow an unbraced if. The condition is
// evaluated once, and some conditions do needed work such as changing the working directory. A
// comma inside braces would split the macro's argument, which is why expressions such as
// PixelRect{10, 10, 1120, 760} stand in an extra pair of parentheses.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ++failures;                                                                            \
            std::printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                         \
        }                                                                                          \
    } while (0)

using namespace wirrel;

void argumentsAreUtf8AndKeepTheirPlaces() {
    CHECK(win32::WideToUtf8(nullptr).empty());
    CHECK(win32::WideToUtf8(L"") == "");
    CHECK(win32::WideToUtf8(L"--a=\u00e9\u4e2d") == "--a=\xc3\xa9\xe4\xb8\xad");
    // One character beyond the 16-bit range: the wide literal holds the surrogate pair D83D DE00,
    // which has to become a single four-byte sequence and not two of three bytes.
    CHECK(win32::WideToUtf8(L"\U0001F600") == "\xf0\x9f\x98\x80");
    // A high surrogate followed by an ordinary letter is not valid UTF-16. The whole argument
    // turns into an empty string, so neither "ab" nor a replacement character is expected.
    const wchar_t unpaired[] = {L'a', 0xD800, L'b', 0};
    CHECK(win32::WideToUtf8(unpaired).empty());
    const wchar_t lowAlone[] = {0xDC00, 0};
    CHECK(win32::WideToUtf8(lowAlone).empty());
    // 40000 ASCII units give one byte each, so a result of exactly kMaxArgumentUnits bytes shows
    // that an overlong argument is cut at the limit and not dropped.
    const std::wstring longArg(40000, L'x');
    CHECK(win32::WideToUtf8(longArg.c_str()).size() == size_t(win32::kMaxArgumentUnits));

    // The program name is not among the results, so a command line holding nothing else gives an
    // empty list.
    CHECK(win32::EntryArgumentsOf(L"wirrel.exe").empty());
    CHECK(win32::EntryArgumentsOf(L"\"C:\\Program Files\\wirrel.exe\" "
                                  L"--selftest-notify=C:\\t\\r.json") ==
          std::vector<std::string>{"--selftest-notify=C:\\t\\r.json"});
    // An argument that cannot be converted still takes its place as an empty string. Three
    // arguments follow the program name, and "three four" must remain the third one.
    std::wstring line = L"wirrel.exe one ";
    line += unpaired;
    line += L" \"three four\"";
    CHECK(win32::EntryArgumentsOf(line.c_str()) ==
          (std::vector<std::string>{"one", "", "three four"}));
}

void windowPlacementFollowsTheMonitorsDpi() {
    CHECK(scaleToDpi(10, 10, 1120, 760, 96) == (PixelRect{10, 10, 1120, 760}));
    // 120 dpi is a factor of 1.25: the position 10 becomes 12.5 and is cut to 12, while 1120 and
    // 760 become exactly 1400 and 950.
    CHECK(scaleToDpi(10, 10, 1120, 760, 120) == (PixelRect{12, 12, 1400, 950}));
    CHECK(scaleToDpi(10, 10, 1120, 760, 144) == (PixelRect{15, 15, 1680, 1140}));
    // 1.75: 17.5 and 1330 truncate towards zero.
    CHECK(scaleToDpi(10, 10, 760, 760, 168) == (PixelRect{17, 17, 1330, 1330}));
}

void badgeCountAndText() {
    CHECK(badgeCount(std::nullopt) == 0);
    CHECK(badgeCount(7) == 7);
    CHECK(badgeCount(-3) == -3);
    // The count is reduced to 32 bits: 4294967301 is 2^32 + 5 and leaves 5, and 2147483648 is 2^31
    // and comes out negative.
    CHECK(badgeCount(4294967301LL) == 5);
    CHECK(badgeCount(2147483648LL) < 0);
    // The height shrinks as the text grows: 20 for one character, 17 for two and 14 for three. 99
    // is the last count shown as it is, and from 100 on the text stays "99+".
    const struct {
        int count;
        const char *text;
        int height;
    } cases[] = {{1, "1", 20},   {7, "7", 20},   {9, "9", 20},     {10, "10", 17},
                 {42, "42", 17}, {99, "99", 17}, {100, "99+", 14}, {250, "99+", 14}};
    for (const auto &c : cases) {
        const BadgeText t = badgeText(c.count);
        CHECK(t.text == c.text);
        CHECK(t.height == c.height);
    }
}

// A 32 by 32 picture stored row by row from the top, or an empty vector when it could not be read.
// The accessor does not check its range, so callers test for 1024 entries first. In each value the
// alpha is in the top byte, followed by red, green and blue.
struct Pixels {
    std::vector<std::uint32_t> bgra;
    std::uint32_t at(int x, int y) const { return bgra[size_t(y * 32 + x)]; }
};

// Copies the icon's colour bitmap into memory, so the result outlives the icon. A null icon, which
// is what clearing the overlay passes, gives an empty result, as does a failed read.
Pixels iconPixels(HICON icon) {
    Pixels out;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 32;
    // A negative height asks for rows from the top down. With a positive one the first row in
    // memory would be the bottom one and the y coordinates of the checks would be mirrored.
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.bgra.assign(1024, 0);
    HDC dc = GetDC(nullptr);
    // GetDIBits returns the number of rows it copied. Anything but all 32 counts as a failure and
    // empties the result, so a half-filled picture is never compared.
    if (GetDIBits(dc, info.hbmColor, 0, 32, out.bgra.data(), &bi, DIB_RGB_COLORS) != 32)
        out.bgra.clear();
    ReleaseDC(nullptr, dc);
    // GetIconInfo creates both bitmaps for the caller, who has to delete them. The icon itself
    // stays with whoever passed it in.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return out;
}

// Allows for differences in drawing: an expected red of 229 accepts 205 to 253.
bool closeTo(int a, int b) { return std::abs(a - b) <= 24; }

// How many columns inside the ring hold white text pixels.
int textColumns(const Pixels &p) {
    int columns = 0;
    // Looks at columns 6 to 25, so the result is at most 20. The break counts a column once,
    // however many white pixels it has.
    for (int x = 6; x < 26; ++x) {
        for (int y = 6; y < 26; ++y) {
            const std::uint32_t c = p.at(x, y);
            if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

void theBadgeIconIsARedDiscWithWhiteText() {
    int widthOfSeven = 0;
    int widthOfMany = 0;
    for (int count : {7, 42, 100}) {
        HICON icon = win32::MakeBadgeIcon(count);
        CHECK(icon != nullptr);
        const Pixels p = iconPixels(icon);
        DestroyIcon(icon);
        CHECK(p.bgra.size() == 1024);
        // Without the full 1024 pixels the reads below would run past the vector, so this count is
        // given up after its failure is recorded.
        if (p.bgra.size() != 1024) continue;
        CHECK(p.at(0, 0) >> 24 == 0);
        CHECK(p.at(31, 31) >> 24 == 0);
        const std::uint32_t top = p.at(16, 4);
        CHECK(top >> 24 == 255);
        const int r = (top >> 16) & 0xFF, g = (top >> 8) & 0xFF, b = top & 0xFF;
        const bool red = closeTo(r, 229) && closeTo(g, 57) && closeTo(b, 53);
        const bool white = r > 230 && g > 230 && b > 230;
        // The pixel near the top may belong to the disc or to the white ring, depending on how the
        // edge is drawn. Either colour passes, provided that the pixel is opaque.
        CHECK(red || white);
        // The ring at the disc's left edge is white.
        const std::uint32_t ring = p.at(1, 16) | p.at(2, 16);
        CHECK((ring & 0xFFFFFF) != 0);
        const int columns = textColumns(p);
        CHECK(columns > 0);
        if (count == 7) widthOfSeven = columns;
        if (count == 100) widthOfMany = columns;
    }
    // Compares the drawn widths of "7" and "99+", which shows that the count changes the picture
    // without fixing exact glyph shapes. Both widths start at 0, so a picture that could not be
    // read fails here as well.
    CHECK(widthOfMany > widthOfSeven);
}

// A taskbar list that records the overlay calls.
class FakeTaskbar : public ITaskbarList3 {
public:
    // The two results are set by a test before the call to choose the step that fails. The fields
    // after them record what the caller did.
    HRESULT initResult = S_OK;
    HRESULT overlayResult = S_OK;
    int overlays = 0;
    bool lastHadIcon = false;
    std::wstring lastDescription;
    Pixels lastPixels;
    // Starts at 1 for the reference the factory hands over. Release only counts down and deletes
    // nothing, because the object lives on the test's stack and is still read after the call.
    LONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    HRESULT STDMETHODCALLTYPE HrInit() override { return initResult; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON icon, LPCWSTR description) override {
        ++overlays;
        lastHadIcon = icon != nullptr;
        // Keeps a null description apart from an empty one: clearing the badge is expected to pass
        // an empty string, and a null pointer would fail that comparison.
        lastDescription = description ? description : L"(null)";
        // The pixels are copied during the call because the caller may destroy its icon as soon as
        // this returns.
        lastPixels = iconPixels(icon);
        return overlayResult;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT *) override { return E_NOTIMPL; }
};

void theBadgeCallSetsOrRemovesTheOverlay() {
    const struct {
        const char *method;
        std::optional<long long> sent;
        bool implemented;
        bool hasIcon;
        const wchar_t *description;
    } cases[] = {
        {"setBadge", 7, true, true, L"7"},
        {"setBadge", 42, true, true, L"42"},
        {"setBadge", 100, true, true, L"100"},
        {"setBadge", 250, true, true, L"250"},
        {"setBadge", 4294967301LL, true, true, L"5"},
        {"setBadge", 0, true, false, L""},
        {"setBadge", -3, true, false, L""},
        {"setBadge", 2147483648LL, true, false, L""},
        {"setBadge", std::nullopt, true, false, L""},
        {"SetBadge", 7, false, false, L""},
        {"setbadge", 7, false, false, L""},
        {"clearBadge", 0, false, false, L""},
    };
    for (const auto &c : cases) {
        FakeTaskbar taskbar;
        // The whole path from method name to overlay: handleBadgeCall turns the sent value into a
        // 32-bit count and gives it to this sink, which asks the factory for the fake. A null
        // window is enough, since the fake ignores it.
        const auto reply = handleBadgeCall(c.method, c.sent, [&](std::int32_t count) {
            return win32::SetTaskbarBadge(nullptr, count, [&] { return &taskbar; });
        });
        // A reply without a value means that the method is not known. Names are case-sensitive, so
        // "SetBadge" and "setbadge" get none and must not reach the taskbar.
        CHECK(reply.has_value() == c.implemented);
        if (!c.implemented) {
            CHECK(taskbar.overlays == 0);
            continue;
        }
        CHECK(reply == true);
        CHECK(taskbar.overlays == 1);
        CHECK(taskbar.lastHadIcon == c.hasIcon);
        // The description carries the exact number even where the picture is shortened: 250 is
        // drawn as "99+" but described as "250".
        CHECK(taskbar.lastDescription == c.description);
        // Zero means that the one reference from the factory was released exactly once. A leak
        // would leave 1 and a double release -1.
        CHECK(taskbar.refs == 0);
        if (c.hasIcon) CHECK(taskbar.lastPixels.bgra.size() == 1024);
    }
}

void aTaskbarThatFailsIsReportedAsAFailure() {
    CHECK(
        !win32::SetTaskbarBadge(nullptr, 3, [] { return static_cast<ITaskbarList3 *>(nullptr); }));
    FakeTaskbar uninitialised;
    uninitialised.initResult = E_FAIL;
    // When HrInit fails no overlay may be tried, yet the object still has to be released.
    CHECK(!win32::SetTaskbarBadge(nullptr, 3, [&] { return &uninitialised; }));
    CHECK(uninitialised.overlays == 0);
    CHECK(uninitialised.refs == 0);
    // 3 takes the path that draws an icon and 0 the one that clears it. Both have to pass on the
    // taskbar's error.
    for (int count : {3, 0}) {
        FakeTaskbar refusing;
        refusing.overlayResult = E_FAIL;
        CHECK(!win32::SetTaskbarBadge(nullptr, count, [&] { return &refusing; }));
        CHECK(refusing.overlays == 1);
        CHECK(refusing.refs == 0);
    }
}

void theRunValueRoundTrips() {
    const wchar_t *name = platform::win32::kRunValueName;
    // Clears what an earlier run may have left, so that the next check starts from a missing
    // value. The test uses the real value name of the current user, and nothing remains under it
    // afterwards.
    platform::win32::DeleteRunValue(name);
    CHECK(!platform::win32::ReadRunValue(name, nullptr));
    const std::wstring path = platform::win32::QuotedExecutablePath();
    // Two quotes and ".exe" take six characters, so more than six means there is at least one
    // character of a name. The next check wants the five characters .exe" to be found first at the
    // very end.
    CHECK(path.size() > 6 && path.front() == L'"' && path.back() == L'"');
    CHECK(path.find(L".exe\"") == path.size() - 5);
    CHECK(platform::win32::WriteRunValue(name, path));
    std::wstring read;
    CHECK(platform::win32::ReadRunValue(name, &read));
    CHECK(read == path);
    CHECK(platform::win32::DeleteRunValue(name));
    CHECK(!platform::win32::ReadRunValue(name, nullptr));
    CHECK(platform::win32::DeleteRunValue(name)) /* a missing value is no failure */;
}

void theThemeIsReadFromTheUsersPersonalizeKey() {
    const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY k = nullptr;
    // Opens the key if it exists and creates it otherwise, so the test also works in a fresh
    // profile.
    CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                          nullptr) == ERROR_SUCCESS);
    const DWORD dark = 0, light = 1;
    RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dark),
                   sizeof(dark));
    // The stored value says whether apps are light, so the answer is its inverse: 0 gives true and
    // 1 gives false. Comparing the optional with a bool also fails if it is empty.
    CHECK(win32::ReadAppsUseDarkTheme() == true);
    RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&light),
                   sizeof(light));
    CHECK(win32::ReadAppsUseDarkTheme() == false);
    const wchar_t text[] = L"0";
    RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                   sizeof(text));
    // A value of the wrong type counts as unknown, even though its text "0" could be read as dark.
    // A missing value is treated the same way.
    CHECK(!win32::ReadAppsUseDarkTheme().has_value());
    RegDeleteValueW(k, L"AppsUseLightTheme");
    CHECK(!win32::ReadAppsUseDarkTheme().has_value());
    RegCloseKey(k);
}

std::wstring versionText(const std::vector<char> &block, const wchar_t *name) {
    wchar_t *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    // The query returns a pointer into the block, so the text is copied out below. A missing entry
    // gives a marker that matches none of the expected texts.
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
        return L"(missing)";
    // The reported length includes the terminating null, which is taken off. The test for zero
    // keeps the unsigned subtraction from wrapping round.
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

void theVersionBlockNamesTheProgram() {
    // Reads the version resource of this test program itself, so the resource has to be linked
    // into it.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
    CHECK(size > 0);
    if (size == 0) return;
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoW(self, 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    if (fixed) {
        CHECK(fixed->dwFileVersionMS == MAKELONG(8, 1) &&
              fixed->dwFileVersionLS == MAKELONG(18, 0));
        CHECK(fixed->dwProductVersionMS == MAKELONG(8, 1) &&
              fixed->dwProductVersionLS == MAKELONG(18, 0));
    }
    CHECK(versionText(block, L"FileVersion") == L"1.8.0+18");
    CHECK(versionText(block, L"ProductVersion") == L"1.8.0+18");
    CHECK(versionText(block, L"ProductName") == L"Sarn Me");
    CHECK(versionText(block, L"FileDescription") == L"Sarn Me");
    CHECK(versionText(block, L"InternalName") == L"Sarn Me");
    CHECK(versionText(block, L"OriginalFilename") == L"wirrel.exe");
    CHECK(versionText(block, L"CompanyName") == L"VORNTEL");
    CHECK(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)) != nullptr);
}

// A copy of the probe library (built beside this program) at `path`.
bool placeProbe(const std::wstring &path) {
    // The probe library has to lie beside the program. A copy left by an earlier run is
    // overwritten.
    const std::wstring probe = win32::ProgramFolder() + L"\\host_win32_probe.dll";
    return CopyFileW(probe.c_str(), path.c_str(), FALSE) != 0;
}

bool loadsAndAnswers(const wchar_t *bareName) {
    HMODULE h = LoadLibraryW(bareName);
    if (!h) return false;
    using Probe = int (*)();
    // Through void *: a FARPROC does not convert to a function type of another signature.
    const auto probe =
        reinterpret_cast<Probe>(reinterpret_cast<void *>(GetProcAddress(h, "sarn_probe")));
    // The export is called before FreeLibrary, since its code may be unmapped afterwards.
    const bool answers = probe && probe() == 42;
    FreeLibrary(h);
    return answers;
}

// Changes the search of the whole process: runs last.
void librariesAreNotLookedForInTheWorkingDirectory() {
    const std::wstring program = win32::ProgramFolder();
    CHECK(!program.empty());
    wchar_t tempBase[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, tempBase) > 0);
    const std::wstring work =
        std::wstring(tempBase) + L"sarn_dll_search_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring data = program + L"\\" + win32::kDataFolder;
    // Remembers whether the folder was created here, so that the clean-up does not remove one that
    // already existed.
    const bool madeData = CreateDirectoryW(data.c_str(), nullptr) != 0;

    // Each place gets a file name of its own. Windows answers a bare name from the modules already
    // loaded before it searches, so a shared name could hide where a library was found.
    const std::wstring cwdBefore = work + L"\\sarn_probe_cwd_before.dll";
    const std::wstring cwdAfter = work + L"\\sarn_probe_cwd_after.dll";
    const std::wstring beside = program + L"\\sarn_probe_beside.dll";
    const std::wstring inData = data + L"\\sarn_probe_data.dll";
    for (const std::wstring *path : {&cwdBefore, &cwdAfter, &beside, &inData})
        CHECK(placeProbe(*path));

    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    CHECK(SetCurrentDirectoryW(work.c_str()));
    // Without the restriction the working directory is searched: anyone who can put a file
    // where the program is started gets it loaded.
    CHECK(loadsAndAnswers(L"sarn_probe_cwd_before.dll"));

    // Applies to the whole process and is not undone here, so the check that the working directory
    // is searched has to come before it.
    CHECK(win32::RestrictLibrarySearch());
    CHECK(!loadsAndAnswers(L"sarn_probe_cwd_after.dll"));
    // The program's own folders still serve its libraries.
    CHECK(loadsAndAnswers(L"sarn_probe_beside.dll"));
    CHECK(loadsAndAnswers(L"sarn_probe_data.dll"));

    // Windows does not remove a directory that is a process's current one, so the old one is
    // restored first. The files go next, because RemoveDirectoryW only takes empty folders.
    SetCurrentDirectoryW(previous);
    for (const std::wstring *path : {&cwdBefore, &cwdAfter, &beside, &inData})
        DeleteFileW(path->c_str());
    RemoveDirectoryW(work.c_str());
    if (madeData) RemoveDirectoryW(data.c_str());
}

} // namespace

void theMediaPluginsAreTheOnesBesideTheProgram() {
    CHECK(win32::BundledMediaPluginFolder(L"C:\\Program Files\\Sarn Me\\wirrel.exe") ==
          L"C:\\Program Files\\Sarn Me\\gstreamer-1.0");
    CHECK(win32::BundledMediaPluginFolder(L"Z:/tmp/w/wirrel.exe") == L"Z:/tmp/w\\gstreamer-1.0");
    // A path without a folder part gives no plugin folder at all, rather than one relative to the
    // working directory.
    CHECK(win32::BundledMediaPluginFolder(L"wirrel.exe").empty());

    const wchar_t name[] = L"GST_PLUGIN_SYSTEM_PATH_1_0";
    wchar_t value[MAX_PATH * 2] = {};
    // A value that is already set would be kept, so the variable is removed to make the function
    // fill it in.
    SetEnvironmentVariableW(name, nullptr);
    win32::UseBundledMediaPlugins();
    CHECK(GetEnvironmentVariableW(name, value, MAX_PATH * 2) > 0);
    wchar_t program[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
    CHECK(std::wstring(value) == win32::BundledMediaPluginFolder(program));
    // A folder the user named stays.
    SetEnvironmentVariableW(name, L"D:\\own");
    win32::UseBundledMediaPlugins();
    GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    CHECK(std::wstring(value) == L"D:\\own");
    SetEnvironmentVariableW(name, nullptr);
}

int main() {
    theMediaPluginsAreTheOnesBesideTheProgram();
    argumentsAreUtf8AndKeepTheirPlaces();
    windowPlacementFollowsTheMonitorsDpi();
    badgeCountAndText();
    theBadgeIconIsARedDiscWithWhiteText();
    theBadgeCallSetsOrRemovesTheOverlay();
    aTaskbarThatFailsIsReportedAsAFailure();
    theRunValueRoundTrips();
    theThemeIsReadFromTheUsersPersonalizeKey();
    theVersionBlockNamesTheProgram();
    librariesAreNotLookedForInTheWorkingDirectory();
    std::printf("%d failure(s)\n", failures);
    // The exit code is 1 for any number of failures; the count itself appears only in the printed
    // line.
    return failures == 0 ? 0 : 1;
}
