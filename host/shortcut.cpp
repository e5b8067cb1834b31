// "/api/shortcut": the temporary-folder warning, then the platform's shortcuts and their places.

#include "shortcut.h"

#include <mutex>

#include "pages.h"
#include "platform.h"

namespace {

constexpr const char* kFromTemp =
    "התוכנה פועלת עכשיו מתוך תיקייה זמנית (כך קורה כשפותחים אותה ישר מתוך קובץ ZIP), ותיקייה "
    "כזאת מתרוקנת מדי פעם, ואיתה קיצור הדרך. כדאי להעתיק קודם את התוכנה לתיקייה משלה, להפעיל "
    "אותה משם וליצור ממנה את קיצור הדרך. כדי ליצור אותו בכל זאת, לחצו שוב.";
constexpr const char* kShortcutFailed = "לא הצלחנו ליצור קיצור דרך";

std::mutex shortcutMu;  // one request at a time writes the shortcuts, and reads whether it warned
bool warned = false;

}  // namespace

Outcome shortcutRoute(const Request&) {
    std::lock_guard lock(shortcutMu);
    if (!warned && platform::runsFromTemp()) {
        warned = true;
        return ok({{"warn", kFromTemp}});
    }
    auto made = platform::makeShortcuts(webFile("logo.png"));
    if (made.places.empty())
        return fail(ErrorCode::Failed,
                    std::string(kShortcutFailed) + (made.missed ? ": " + *made.missed : ""));
    json::Value places = json::Value::array();
    for (const auto& p : made.places)
        places.push_back({{"path", platform::u8string(p.path)}, {"made", p.made}});
    json::Value reply = {{"places", places}};
    if (made.missed) reply["missed"] = *made.missed;
    return ok(reply);
}
