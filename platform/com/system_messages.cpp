#include "platform/com/system_messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"

namespace {

struct SystemMessage {
    DWORD number;
    TextView text;
};

// Word for word as the system gives them, line end included.
constexpr SystemMessage SYSTEM_MESSAGES[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {110, u"The system cannot open the device or file specified.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1450, u"Insufficient system resources exist to complete the requested service.\r\n"},
};

const SystemMessage* FindSystemMessage(DWORD number)
{
    for (const auto& message : SYSTEM_MESSAGES) {
        if (message.number == number) return &message;
    }
    return nullptr;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD, LPOLESTR buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)))
        return 0;
    const SystemMessage* message = FindSystemMessage(messageId);
    if (message == nullptr || buffer == nullptr) return 0;
    const std::size_t length = message->text.size();
    LPOLESTR target = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        const std::size_t units = std::max<std::size_t>(size, length + 1);
        target = static_cast<LPOLESTR>(std::malloc(units * sizeof(OLECHAR)));
        if (target == nullptr) return 0;
        *reinterpret_cast<LPOLESTR*>(buffer) = target;
    } else if (size < length + 1) {
        return 0;
    }
    std::memcpy(target, message->text.data(), length * sizeof(OLECHAR));
    target[length] = 0;
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
