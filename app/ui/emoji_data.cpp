// The emoji of the panel's categories. Generated once from a hand-picked list; entries that need
// it keep the emoji variation selector U+FE0F.
#include "app/ui/emoji_panel.h"

namespace sarn {

namespace {

// One category as UTF-8 literals. Entries are strings, not single characters, because some take
// two code points: ✌️ is U+270C followed by U+FE0F.
struct RawCategory {
    const char8_t *head;
    std::vector<const char8_t *> emoji;
};

const std::vector<RawCategory> &raw() {
    // Built on the first call and then kept. The head repeats an emoji from its own list, but not
    // necessarily the first: 🚚 stands fourth in the last category. A change to a list therefore
    // does not change its head, which has to be edited separately.
    static const std::vector<RawCategory> data = {
        {u8"😀",
         {
             u8"😀",    u8"😃",    u8"😄",    u8"😁",    u8"😆",    u8"😅",    u8"😂", u8"🤣",
             u8"😊",    u8"😇",    u8"🙂", u8"🙃", u8"😉",    u8"😌",    u8"😍", u8"🥰",
             u8"😘",    u8"😗",    u8"😙",    u8"😚",    u8"😋",    u8"😛",    u8"😝", u8"😜",
             u8"🤪", u8"🤨", u8"🧐", u8"🤓", u8"😎",    u8"🥳", u8"😏", u8"😒",
             u8"😞",    u8"😔",    u8"😟",    u8"😕",    u8"🙁", u8"😣",    u8"😖", u8"😫",
             u8"😩",    u8"🥺", u8"😢",    u8"😭",    u8"😤",    u8"😠",    u8"😡", u8"🤯",
             u8"😳",    u8"🥵", u8"🥶", u8"😱",    u8"😨",    u8"😰",    u8"😥", u8"😓",
             u8"🤗", u8"🤔", u8"🤭", u8"🤫", u8"🤥", u8"😶",    u8"😐", u8"😑",
             u8"😬",    u8"🙄", u8"😯",    u8"😦",    u8"😧",    u8"😮",    u8"😲", u8"🥱",
         }},
        {u8"👍",
         {
             u8"👍",      u8"👎",      u8"👌",    u8"✌️",  u8"🤞", u8"🤟",
             u8"🤘",   u8"🤙",   u8"👈",    u8"👉",       u8"👆",    u8"👇",
             u8"☝️", u8"✋",      u8"🤚", u8"🖐️", u8"🖖", u8"👋",
             u8"🤝",   u8"🙏",      u8"👏",    u8"🙌",       u8"👐",    u8"🤲",
             u8"💪",      u8"✍️", u8"🤳", u8"💅",       u8"👊",    u8"✊",
         }},
        {u8"❤️",
         {
             u8"❤️", u8"🧡", u8"💛",      u8"💚", u8"💙", u8"💜", u8"🖤", u8"🤍",
             u8"🤎",   u8"💔",    u8"❣️", u8"💕", u8"💞", u8"💓", u8"💗",    u8"💖",
             u8"💘",      u8"💝",    u8"💯",      u8"✅", u8"❌", u8"⭕", u8"❗",    u8"❓",
             u8"⚠️", u8"🔥",    u8"✨",      u8"⭐", u8"🌟", u8"💫", u8"🎉",    u8"🎊",
             u8"🎁",      u8"🏆",    u8"💡",      u8"💤", u8"🆗",
         }},
        {u8"🍜",
         {
             u8"🍎",       u8"🍊",    u8"🍋",    u8"🍌",    u8"🍉",    u8"🍇",    u8"🍓", u8"🍒",    u8"🍑",
             u8"🥭",    u8"🍍",    u8"🥥", u8"🥝", u8"🍅",    u8"🥑", u8"🍆", u8"🥕", u8"🌽",
             u8"🌶️", u8"🥒", u8"🥦", u8"🍞",    u8"🧀", u8"🍳",    u8"🍔", u8"🍟",    u8"🍕",
             u8"🌭",    u8"🥪", u8"🌮", u8"🍜",    u8"🍝",    u8"🍣",    u8"🍱", u8"🍚",    u8"🍙",
             u8"🍰",       u8"🎂",    u8"🍦",    u8"☕",    u8"🍵",
         }},
        {u8"🚚",
         {
             u8"🚗",       u8"🚕",      u8"🚌", u8"🚚",      u8"🚛",       u8"🚜",      u8"🏍️",
             u8"🚲",       u8"🛵",   u8"🚂", u8"🚆",      u8"🚇",       u8"✈️", u8"🚀",
             u8"🚢",       u8"⛵",      u8"🏠", u8"🏢",      u8"🏥",       u8"🏫",      u8"🗺️",
             u8"🏖️", u8"⛰️", u8"🌋", u8"☀️", u8"🌤️", u8"⛅",      u8"🌧️",
             u8"⛈️",  u8"❄️", u8"🌈", u8"🌙",      u8"🐶",       u8"🐱",      u8"🐭",
             u8"🐰",       u8"🦊",   u8"🐻", u8"🐼",      u8"🐯",       u8"🐘",
         }},
    };
    return data;
}

// In C++20 a u8 literal consists of char8_t, while fromUtf8 is called here with char. The cast
// changes only the pointer's type, not the bytes, and the text ends at the literal's null, so the
// argument must not be null.
QString q(const char8_t *s) { return QString::fromUtf8(reinterpret_cast<const char *>(s)); }

} // namespace

const std::vector<EmojiCategory> &emojiCategories() {
    // The lambda runs once, on the first call; later calls return a reference to the same list,
    // which callers may keep for as long as the program runs.
    static const std::vector<EmojiCategory> cats = [] {
        std::vector<EmojiCategory> out;
        // Categories and their emoji keep the order of the table, so reordering the table reorders
        // this list.
        for (const auto &r : raw()) {
            EmojiCategory c{q(r.head), {}};
            for (const char8_t *e : r.emoji)
                c.emoji.append(q(e));
            // The category is complete and not used again, so it is moved rather than copied with
            // its list.
            out.push_back(std::move(c));
        }
        return out;
    }();
    return cats;
}

} // namespace sarn
