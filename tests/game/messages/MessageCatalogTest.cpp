/*
 * Tests the message catalogue's row table, its English texts and its two lookups: LookupMessage
 * gives UTF-8 and LookupMessageWide gives UTF-16. Language 0 answers the key and language 1 the
 * English text; any other language, and any key that matches no row exactly, answers "<ERROR
 * STRING>". Narrow answers live in a per-thread ring of 30 slots, so earlier pointers stay valid
 * until the ring wraps. The tests share the global MessageLanguage, and TearDown puts it back
 * after each one.
 */
#include "game/messages/MessageCatalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Paths.h"

namespace {

using platform::Utf16ToUtf8;

// Every test leaves the language as the program starts with it.
class MessageCatalogTest : public ::testing::Test {
 protected:
  void TearDown() override { MessageLanguage = 1; }
};

// The checks are plain ASCII ranges and depend on no locale, so the bytes of multi-byte UTF-8, all
// 0x80 or above, never count as letters or digits.
bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// printf conversions of the platform's dialect ("%I64d", "%.2i", "%5d"); the
// full-width percent sign is plain text. A '%' that starts no conversion is
// kept as "%" so that it cannot pass unnoticed.
std::vector<std::string> Conversions(std::string_view text) {
  std::vector<std::string> found;
  // Each pass starts at a '%' and moves at past the whole conversion, or past the lone '%' alone.
  // For "%.2i" no flag or width is skipped, then '.' and "2", no length, and 'i' ends it.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    size_t end = at + 1;
    auto skip = [&](std::string_view set) {
      while (end < text.size() && set.find(text[end]) != std::string_view::npos) ++end;
    };
    skip("-+ #0");
    skip("0123456789*");
    if (end < text.size() && text[end] == '.') {
      ++end;
      skip("0123456789*");
    }
    // Longer prefixes come before their shorter starts ("I64" before "I", "ll" before "l", "hh"
    // before "h"), and only the first match is taken.
    for (std::string_view length : {"I64", "I32", "ll", "hh", "h", "l", "L", "I"}) {
      if (text.substr(end).starts_with(length)) {
        end += length.size();
        break;
      }
    }
    // '%' is in the set, so "%%" is one conversion. The full-width ％ never reaches here, because
    // its UTF-8 bytes contain no 0x25.
    if (end < text.size() && std::string_view("diouxXeEfgGcspn%").find(text[end]) !=
                                 std::string_view::npos) {
      found.emplace_back(text.substr(at, end + 1 - at));
      at = end + 1;
    } else {
      // In "100%, " the ',' ends no conversion, so "%" is recorded and the scan goes on from the
      // next character.
      found.emplace_back("%");
      at += 1;
    }
  }
  return found;
}

// Words the callers replace, such as <TITLE>, <SOFT>, <%s>.
std::vector<std::string> AngleWords(std::string_view text) {
  std::vector<std::string> found;
  // The search restarts one past the last '<', so in "<<A>" the second '<' still yields "<A>".
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && (IsAsciiAlpha(text[end]) || IsDigit(text[end]) ||
                                 std::string_view("_?%-").find(text[end]) != std::string_view::npos)) {
      ++end;
    }
    // At least one allowed character and a closing '>' are needed. In "<%s %d行>" the blank stops
    // the scan on a character that is not '>', so nothing is recorded.
    if (end > at + 1 && end < text.size() && text[end] == '>') {
      found.emplace_back(text.substr(at, end + 1 - at));
    }
  }
  return found;
}

// Script codes such as \v[ or \f+[ that the English text names as they are.
std::vector<std::string> BackslashCodes(std::string_view text) {
  std::vector<std::string> found;
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() &&
           (IsAsciiAlpha(text[end]) || std::string_view("?+-").find(text[end]) != std::string_view::npos)) {
      ++end;
    }
    // One '[' is taken into the code, so "\v[" and a bare "\v" count as different codes.
    if (end < text.size() && text[end] == '[') ++end;
    // A backslash with no letter or "?+-" after it, and no '[', records nothing.
    if (end > at + 1) found.emplace_back(text.substr(at, end - at));
  }
  return found;
}

const MessageRow& RowAt(size_t index) { return MessageCatalogRows()[index]; }

TEST_F(MessageCatalogTest, RowsHaveDistinctKeysInTheirOrder) {
  auto rows = MessageCatalogRows();
  ASSERT_EQ(rows.size(), 372u);
  std::set<std::u16string_view> keys;
  for (const MessageRow& row : rows) keys.insert(row.key);
  // 372 distinct keys in a set of 372 rows means no key appears twice.
  EXPECT_EQ(keys.size(), 372u);

  // FNV-1a over every key's UTF-16 units, each followed by a zero unit:
  // a fingerprint of the whole key column as the callers write it.
  uint64_t hash = 0xcbf29ce484222325u;
  auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 0x100000001b3u; };
  for (const MessageRow& row : rows) {
    for (char16_t unit : row.key) {
      // Low byte first, then high byte: the units are hashed in little-endian order.
      mix(static_cast<uint8_t>(unit & 0xFF));
      mix(static_cast<uint8_t>(unit >> 8));
    }
    // The zero unit after each key keeps the key boundaries in the fingerprint, so moving a
    // character from the end of one key to the start of the next changes the hash.
    mix(0);
    mix(0);
  }
  EXPECT_EQ(hash, 0xf60416d06865033fu);

  // The first and last row of each of the three groups.
  EXPECT_EQ(RowAt(0).key, u"Main 初期化開始\n");
  // The indices make the groups 122, 123 and 127 rows long.
  EXPECT_EQ(RowAt(121).key, u"行 %d 】");
  EXPECT_EQ(RowAt(122).key, u"整数をコモンセルフの文字列域に代入しようとしました");
  EXPECT_EQ(RowAt(244).key, u"ファイル %s のダウンロードが途中中断されてしまいました");
  EXPECT_EQ(RowAt(245).key, u"システムデータベース タイプ10「ウィンドウ画像」、データ2の");
  EXPECT_EQ(RowAt(371).key,
            u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
}

TEST_F(MessageCatalogTest, EnglishKeepsTheKeysConversionsWordsAndCodes) {
  for (const MessageRow& row : MessageCatalogRows()) {
    std::string key = Utf16ToUtf8(row.key);
    std::string english = Utf16ToUtf8(row.english);
    SCOPED_TRACE(key);
    EXPECT_FALSE(english.empty());
    // The lists are compared in order, so swapping "%s" and "%d" in the English fails even though
    // the counts match; printf arguments are consumed by position.
    EXPECT_EQ(Conversions(english), Conversions(key));
    EXPECT_EQ(AngleWords(english), AngleWords(key));
    EXPECT_EQ(BackslashCodes(english), BackslashCodes(key));
  }
}

TEST_F(MessageCatalogTest, TheChecksSeeTheDialectsConversions) {
  // The "100%, " gives the lone "%" and the "%%" gives "%%", between "%5d" and the end.
  EXPECT_EQ(Conversions("FPS%I64d.%I64dms V%d-%.2i:%5d 100%, %%"),
            (std::vector<std::string>{"%I64d", "%I64d", "%d", "%.2i", "%5d", "%", "%%"}));
  EXPECT_EQ(Conversions("横%d％ 縦%d％").size(), 2u);
  EXPECT_EQ(AngleWords("<TITLE><TITLE_PLUS> <%s> <TRI-?\?\?> <%s %d行> ＜エラー＞"),
            (std::vector<std::string>{"<TITLE>", "<TITLE_PLUS>", "<%s>", "<TRI-?\?\?>"}));
  EXPECT_EQ(BackslashCodes("エラー：\\v[の「]」 \\f+[ \\?db"),
            (std::vector<std::string>{"\\v[", "\\f+[", "\\?db"}));
}

TEST_F(MessageCatalogTest, GivenTextsKeepTheirExactForm) {
  struct Case {
    std::u16string_view key;
    std::u16string_view english;
  };
  const Case cases[] = {
      {u"エラー", u"Error"},
      {u"×NoData", u"X NoData"},
      {u"ｺﾓﾝ%d/", u"Common%d/"},
      {u"%d行]", u"%dline]"},
      {u"←", u"←"},
      {u"↑", u"↑"},
      {u"→", u"→"},
      {u"↓", u"↓"},
      {u"□ ", u"|"},
      {u"■ ", u"/"},
      {u"■", u"@"},
      {u"Meiryo", u"MS Gothic"},
      {u"シード読込 %d", u"Seed Load  %d"},
      {u"行 %d 】", u"Line %d] "},
      {u"存在しないコモンEv%dを呼び出そうとしました", u"Aattempted to call non-existant commonEv %d"},
      {u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)",
       u"  Opacity:%d / Angle:%d / Zoom X%d％ Y%d％ /Frame:rest %d (Delay:%d)"},
      {u"コモンイベントファイル \"%s\"が破損しています。", u"Exception : \"%s\" is broken."},
      {u"エラー：\\v[の「]」が見つかりません", u"Error: the \"]\" of \\v[ was not found"},
      {u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです",
       u"[Show Picture] The ?\?\? of <TRI-?\?\?> can only be DOWN,LEFT,RIGHT,UP"},
      {u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ",
       u"DB Read ERROR: the type number to read does not exist "},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(Utf16ToUtf8(item.key));
    // Language 0 gives back the key itself, converted to UTF-8 for the narrow lookup.
    MessageLanguage = 0;
    EXPECT_EQ(LookupMessage(item.key), Utf16ToUtf8(item.key));
    EXPECT_EQ(std::u16string_view(LookupMessageWide(item.key)), item.key);
    MessageLanguage = 1;
    EXPECT_EQ(LookupMessage(item.key), Utf16ToUtf8(item.english));
    EXPECT_EQ(std::u16string_view(LookupMessageWide(item.key)), item.english);
  }
  // The newer-data warning names the data's version first, then the program's.
  MessageLanguage = 1;
  for (const MessageRow& row : MessageCatalogRows()) {
    // Every row that starts with this prefix is checked, not only the first.
    if (!row.key.starts_with(u"編集されたゲームデータのバージョン")) continue;
    std::u16string_view warning(LookupMessageWide(row.key));
    size_t data = warning.find(u"Game data version:%s");
    ASSERT_NE(data, std::u16string_view::npos);
    EXPECT_LT(data, warning.find(u"Game.exe version:%s"));
  }
}

TEST_F(MessageCatalogTest, EveryRowAnswersItsLanguageInBothLookups) {
  for (int language : {0, 1}) {
    MessageLanguage = language;
    for (const MessageRow& row : MessageCatalogRows()) {
      std::u16string_view expected = language == 0 ? row.key : row.english;
      SCOPED_TRACE(Utf16ToUtf8(row.key));
      EXPECT_EQ(LookupMessage(row.key), Utf16ToUtf8(expected));
      EXPECT_EQ(std::u16string_view(LookupMessageWide(row.key)), expected);
    }
  }
}

// The language is read at each lookup, so a change takes effect at the very next call in either
// direction.
TEST_F(MessageCatalogTest, LanguageChangeRebuildsAtTheNextLookup) {
  MessageLanguage = 1;
  EXPECT_STREQ(LookupMessage(u"読み込みエラー"), "Read Error");
  EXPECT_EQ(std::u16string_view(LookupMessageWide(u"読み込みエラー")), u"Read Error");
  MessageLanguage = 0;
  EXPECT_STREQ(LookupMessage(u"読み込みエラー"), "読み込みエラー");
  EXPECT_EQ(std::u16string_view(LookupMessageWide(u"読み込みエラー")), u"読み込みエラー");
  MessageLanguage = 1;
  EXPECT_STREQ(LookupMessage(u"読み込みエラー"), "Read Error");
}

TEST_F(MessageCatalogTest, OtherLanguagesAnswerTheMissTextForEveryKey) {
  for (int language : {2, -1, 255}) {
    MessageLanguage = language;
    for (const MessageRow& row : MessageCatalogRows()) {
      EXPECT_STREQ(LookupMessage(row.key), "<ERROR STRING>");
      EXPECT_EQ(std::u16string_view(LookupMessageWide(row.key)), u"<ERROR STRING>");
    }
  }
  // After the miss languages, language 0 again answers the key, so a miss language leaves nothing
  // behind that breaks later lookups.
  MessageLanguage = 0;
  EXPECT_STREQ(LookupMessage(u"エラー"), "エラー");
}

TEST_F(MessageCatalogTest, NearMissKeysMiss) {
  // Keys must match exactly: there is no trimming, no width folding and no line-ending folding,
  // and the empty key misses too.
  const std::u16string_view nearMisses[] = {
      u"□",                        // the row is "□ "
      u"行",                       // the row is "行 "
      u"エラー ",                  // trailing blank added
      u"ｴﾗｰ",                      // half-width for full-width
      u"×NoData ",
      u" 不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)",
      u"%sに書き込めませんでした。\nアクセス権限などをご確認下さい。",  // "\n" for "\r\n"
      u"",
  };
  for (int language : {0, 1}) {
    MessageLanguage = language;
    for (std::u16string_view key : nearMisses) {
      SCOPED_TRACE(Utf16ToUtf8(key));
      EXPECT_STREQ(LookupMessage(key), "<ERROR STRING>");
      EXPECT_EQ(std::u16string_view(LookupMessageWide(key)), u"<ERROR STRING>");
    }
  }
}

// Runs body on a fresh thread, whose ring starts at index 0.
template <typename Body>
void OnFreshThread(Body body) {
  // Each new thread gets its own ring from CurrentThreadMessageRing, so the index counts below
  // hold whatever lookups earlier tests made on the main thread.
  std::thread thread(body);
  thread.join();
}

TEST_F(MessageCatalogTest, RingUsesSlotsFromOneAndAMissDoesNotAdvance) {
  OnFreshThread([] {
    const MessageResultRing& ring = CurrentThreadMessageRing();
    // The index moves before the text is stored, so the first hit lands in slot 1, not slot 0.
    EXPECT_EQ(ring.index, 0);
    const char* first = LookupMessage(u"ボタン1");
    EXPECT_EQ(ring.index, 1);
    EXPECT_EQ(first, ring.slots[1].c_str());
    EXPECT_STREQ(first, "Button 1");

    // Hits 2 to 5, then a miss, then the next hit lands in slot 6.
    for (int hit = 2; hit <= 5; ++hit) LookupMessage(u"ボタン2");
    EXPECT_EQ(ring.index, 5);
    // A miss is answered without a ring slot: the index stays at 5 and the pointer equals no
    // slot's text.
    const char* miss = LookupMessage(u"ボタン0");
    EXPECT_STREQ(miss, "<ERROR STRING>");
    EXPECT_EQ(ring.index, 5);
    for (const std::string& slot : ring.slots) EXPECT_NE(miss, slot.c_str());
    EXPECT_EQ(LookupMessage(u"ボタン3"), ring.slots[6].c_str());

    // The first text stays through 29 hits; the 30th takes slot 0, the 31st its slot.
    for (int hit = 7; hit <= 29; ++hit) LookupMessage(u"ボタン4");
    EXPECT_EQ(ring.index, 29);
    EXPECT_STREQ(first, "Button 1");
    // After index 29 the index wraps to 0, so the ring has 30 slots, and "Button 1" in slot 1
    // survives until the 31st hit.
    EXPECT_EQ(LookupMessage(u"ボタン5"), ring.slots[0].c_str());
    EXPECT_EQ(ring.slots[1], "Button 1");
    EXPECT_EQ(LookupMessage(u"ボタン6"), ring.slots[1].c_str());
    EXPECT_EQ(ring.slots[1], "Button 6");
  });
}

TEST_F(MessageCatalogTest, RebuildLeavesEarlierRingTextsInTheirLanguage) {
  OnFreshThread([] {
    MessageLanguage = 1;
    // Changing the language does not rewrite filled slots, so this pointer still reads "None"
    // after the switch.
    const char* english = LookupMessage(u"なし");
    MessageLanguage = 0;
    const char* japanese = LookupMessage(u"なし");
    EXPECT_STREQ(english, "None");
    EXPECT_STREQ(japanese, "なし");
  });
}

// The first lookup of a run must build for the language in force then, so each
// case runs in a process of its own.
TEST_F(MessageCatalogTest, FirstLookupBuildsForTheLanguageInForce) {
  // The "threadsafe" style runs the child as a fresh run of the test binary, so nothing built by
  // earlier tests in this process is inherited; "fast" would fork and inherit it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int language : {0, 1}) {
    const char* expected = language == 0 ? "エラー" : "Error";
    EXPECT_EXIT(
        {
          MessageLanguage = language;
          bool narrow = std::strcmp(LookupMessage(u"エラー"), expected) == 0;
          bool wide = Utf16ToUtf8(LookupMessageWide(u"エラー")) == expected;
          std::exit(narrow && wide ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Two threads look texts up while a third flips the language: every answer must
// be a whole text of its row, and a thread's earlier answers must survive the
// other thread's lookups.
TEST_F(MessageCatalogTest, ConcurrentLookupsGetWholeTextsWhileTheLanguageFlips) {
  constexpr int kLookupsPerThread = 100000;
  // A batch holds one answer fewer than the ring has slots, so none of a thread's batch answers
  // can be overwritten by its own lookups before the second pass.
  constexpr int kBatch = MessageResultRing::kSlotCount - 1;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  auto rows = MessageCatalogRows();

  // Both texts of every row, converted once up front.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const MessageRow& row : rows) {
    expected.emplace_back(Utf16ToUtf8(row.key), Utf16ToUtf8(row.english));
  }

  auto worker = [&](size_t offset) {
    const char* answers[kBatch];
    std::string copies[kBatch];
    for (int made = 0; made < kLookupsPerThread;) {
      for (int i = 0; i < kBatch; ++i, ++made) {
        // A stride of 7 walks all 372 rows, and offset 186 starts the second thread half the table
        // away.
        size_t row = (offset + made * 7) % rows.size();
        answers[i] = LookupMessage(rows[row].key);
        copies[i] = answers[i];
        // Either language's text passes, because the flipper may switch at any moment; a text
        // mixing both languages, or one from another row, fails.
        if (copies[i] != expected[row].first && copies[i] != expected[row].second) {
          faults.fetch_add(1);
        }
      }
      // This second pass catches a slot rewritten after its answer was taken, whether by this
      // thread's later lookups or by the other thread's.
      for (int i = 0; i < kBatch; ++i) {
        if (copies[i] != answers[i]) faults.fetch_add(1);
      }
    }
  };
  std::thread flipper([&] {
    for (int flip = 0; !done.load(); ++flip) {
      MessageLanguage = flip & 1;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  std::thread first(worker, 0);
  std::thread second(worker, 186);
  first.join();
  second.join();
  // The flag is set only after both workers are joined, so the language keeps flipping for their
  // whole run.
  done = true;
  flipper.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
