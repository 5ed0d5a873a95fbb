#include "badge_icon.h"

#include "host/src/badge_rule.h"

#include <cstring>
#include <string>

namespace wirrel::win32 {

namespace {

constexpr int kPixels = kBadgeSide * kBadgeSide;

std::wstring widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

} // namespace

HICON MakeBadgeIcon(std::int32_t count) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kBadgeSide;
    info.bmiHeader.biHeight = -kBadgeSide; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP colour = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Never drawn into: the transparency comes from the colour bitmap's alpha.
    HBITMAP mask = CreateBitmap(kBadgeSide, kBadgeSide, 1, 1, nullptr);
    HBRUSH brush = CreateSolidBrush(kBadgeRed);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    HICON icon = nullptr;
    if (dc && colour && bits && mask && brush && pen) {
        HGDIOBJ oldBitmap = SelectObject(dc, colour);
        std::memset(bits, 0, kPixels * 4);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Ellipse(dc, 1, 1, 31, 31);

        const BadgeText text = badgeText(count);
        HFONT font = CreateFontW(text.height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT box{0, 0, kBadgeSide, kBadgeSide};
        std::wstring label = widen(text.text);
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &box,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        GdiFlush();

        // GDI leaves alpha at 0: whatever was drawn becomes opaque, antialiased edges included;
        // pure black stays transparent.
        auto *pixel = static_cast<std::uint32_t *>(bits);
        for (int i = 0; i < kPixels; ++i) {
            if ((pixel[i] & 0x00FFFFFFu) != 0) pixel[i] |= 0xFF000000u;
        }
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldBitmap);

        ICONINFO description{};
        description.fIcon = TRUE;
        description.hbmMask = mask;
        description.hbmColor = colour;
        icon = CreateIconIndirect(&description);
    }
    if (brush) DeleteObject(brush);
    if (pen) DeleteObject(pen);
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
    if (dc) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return icon;
}

} // namespace wirrel::win32
