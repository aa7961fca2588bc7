// Fuzz target: the line of standard input that WaitForEnter takes, over
// arbitrary input delivered in blocks of arbitrary size. Exactly the bytes up
// to the first LF are taken, or up to a Ctrl-Z or the end, never more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_input.h"
#include "fake/fake_platform.h"
#include "io/io_status.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sovrelin;
    if (size == 0) {
        return 0;
    }
    const std::size_t delivery = data[0] % 130 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    fake::Reset();
    ResetConsoleInput();
    IoStatus = 0;
    fake::TheWorld().Input.Bytes.assign(input.begin(), input.end());
    fake::TheWorld().Input.MaxDelivery = delivery;
    WaitForEnter();
    Require(IoStatus == 0);

    // The bytes taken: through the first LF, or up to a Ctrl-Z, or all.
    const std::size_t end =
        std::min({input.find('\n') == std::string_view::npos ? input.size() : input.find('\n') + 1,
                  input.find('\x1a') == std::string_view::npos ? input.size() : input.find('\x1a'), input.size()});
    const std::size_t delivered = fake::TheWorld().Input.Position;
    Require(delivered >= end);
    // Nothing beyond the block that held the line's end was asked for.
    Require(delivered - end < std::min<std::size_t>(delivery, 128) + (end == input.size() ? 0 : 1));
    return 0;
}
