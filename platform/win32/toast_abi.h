#pragma once
// The few interfaces of the Windows notification runtime that toast notifications use, declared
// from their documented ABI because mingw-w64's headers lack them. A WinRT interface's virtual
// table is IInspectable's six entries followed by the members in metadata order; every member
// is declared, also those the program never calls, so that the slots line up. Types the program
// never touches are passed as void pointers of the same size.
#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

// kernel32 (Windows 8 and later): the full name of the calling process's package, or
// APPMODEL_ERROR_NO_PACKAGE for a program without package identity. mingw-w64 declares no
// appmodel.h.
extern "C" LONG WINAPI GetCurrentPackageFullName(UINT32 *length, PWSTR name);

namespace platform::toast_abi {

// Shortcut property naming the COM class a toast click activates (PKEY_AppUserModel_*, id 26).
inline constexpr PROPERTYKEY kToastActivatorClsidKey = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 26};

inline constexpr wchar_t kToastManagerClass[] =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// One key/value of a toast's input fields, as the activation callback receives them.
struct NotificationUserInputData {
    LPCWSTR key;
    LPCWSTR value;
};

// The classic COM callback a click on a toast of an unpackaged program reaches.
struct INotificationActivationCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                               const NotificationUserInputData *data,
                                               ULONG count) = 0;
};

// Windows.Data.Xml.Dom.IXmlDocument: only handed on, never called.
struct IXmlDocument : IInspectable {};

struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, void *settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(void *file, void **operation) = 0;
};

struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(void *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(void **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(void *handler, INT64 *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(INT64 token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(void *handler, INT64 *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(INT64 token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(void *handler, INT64 *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(INT64 token) = 0;
};

struct IToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *value) = 0;
};

struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content,
                                                              IToastNotification **value) = 0;
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32 *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(void *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(void *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(void **value) = 0;
};

// IVectorView<ToastNotification>: reached only as the result of GetHistoryWithId, so its
// parameterised interface id is never needed.
struct IToastNotificationView : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IToastNotification **item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32 *size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(IToastNotification *item, UINT32 *index,
                                              boolean *found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity,
                                              IToastNotification **items, UINT32 *actual) = 0;
};

struct IToastNotificationHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING appId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group,
                                                             HSTRING appId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING appId) = 0;
};

struct IToastNotificationHistory2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetHistory(IToastNotificationView **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHistoryWithId(HSTRING appId,
                                                       IToastNotificationView **value) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING appId,
                                                                IToastNotifier **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument **value) = 0;
};

struct IToastNotificationManagerStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory **value) = 0;
};

} // namespace platform::toast_abi

// The interface ids, as published for each interface.
__CRT_UUID_DECL(platform::toast_abi::INotificationActivationCallback, 0x53E31837, 0x6600, 0x4A81,
                0x93, 0x95, 0x75, 0xCF, 0xFE, 0x74, 0x6F, 0x94)
__CRT_UUID_DECL(platform::toast_abi::IXmlDocument, 0xF7F3A506, 0x1E87, 0x42D6, 0xBC, 0xFB, 0xB8,
                0xC8, 0x09, 0xFA, 0x54, 0x94)
__CRT_UUID_DECL(platform::toast_abi::IXmlDocumentIO, 0x6CD0E74E, 0xEE65, 0x4489, 0x9E, 0xBF, 0xCA,
                0x43, 0xE8, 0x7B, 0xA6, 0x37)
__CRT_UUID_DECL(platform::toast_abi::IToastNotification, 0x997E2675, 0x059E, 0x4E60, 0x8B, 0x06,
                0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80)
__CRT_UUID_DECL(platform::toast_abi::IToastNotification2, 0x9DFB9FD1, 0x143A, 0x490E, 0x90, 0xBF,
                0xB9, 0xFB, 0xA7, 0x13, 0x2D, 0xE7)
__CRT_UUID_DECL(platform::toast_abi::IToastNotificationFactory, 0x04124B20, 0x82C6, 0x4229, 0xB1,
                0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53)
__CRT_UUID_DECL(platform::toast_abi::IToastNotifier, 0x75927B93, 0x03F3, 0x41EC, 0x91, 0xD3, 0x6E,
                0x5B, 0xAC, 0x1B, 0x38, 0xE7)
__CRT_UUID_DECL(platform::toast_abi::IToastNotificationHistory, 0x5CADDC63, 0x01D3, 0x4C97, 0x98,
                0x6F, 0x05, 0x33, 0x48, 0x3F, 0xEE, 0x14)
__CRT_UUID_DECL(platform::toast_abi::IToastNotificationHistory2, 0x3BC3D253, 0x2F31, 0x4092, 0x91,
                0x29, 0x8A, 0xD5, 0xAB, 0xF0, 0x67, 0xDA)
__CRT_UUID_DECL(platform::toast_abi::IToastNotificationManagerStatics, 0x50AC103F, 0xD235, 0x4598,
                0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4)
__CRT_UUID_DECL(platform::toast_abi::IToastNotificationManagerStatics2, 0x7AB93C52, 0x0E48, 0x4750,
                0xBA, 0x9D, 0x1A, 0x41, 0x13, 0x98, 0x18, 0x47)
