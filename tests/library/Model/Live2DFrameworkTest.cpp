// The Live2D framework's string (inline and heap text, the hash, conversion
// once into the narrow and wide codes, deep copies), its vector, the JSON
// values with their shared error and null values, the id registry and the
// renderer singletons.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "CharCode.h"
#include "Memory.h"
#include "Model/Live2DFramework.h"

namespace {

class Live2DFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = CurrentCharCodeState;
    SetCharCode(CharCodeShiftJis);
  }
  void TearDown() override {
    Live2D_ReleaseSharedValues();
    CurrentCharCodeState = kept_;
  }

 private:
  CharCodeState kept_{};
};

// The cases pin the size limits. The raw and narrow copies stay inline up to 62 bytes and move to
// the heap at 63. The wide copy stays inline through 126 characters and moves to the heap only at
// 127.
TEST_F(Live2DFramework, TextUpTo62BytesStaysInlineLongerGoesToTheHeap) {
  struct Case {
    size_t bytes;
    bool heapText, heapNarrow, heapWide;
  } const cases[] = {
      {62, false, false, false},
      {63, true, true, false},
      {126, true, true, false},
      {127, true, true, true},
  };
  for (const Case& c : cases) {
    // ASCII bytes convert one to one, so the narrow length and the wide length both equal the byte
    // count in every case.
    const std::string ascii(c.bytes, 'k');
    D_csmString string(ascii.c_str());
    EXPECT_EQ(string.length, static_cast<int32_t>(c.bytes));
    // A null text pointer means the bytes live in the string's inline buffer, not in a heap block.
    EXPECT_EQ(string.text != nullptr, c.heapText) << c.bytes;
    EXPECT_EQ(std::string(string.GetRawText()), ascii);
    EXPECT_EQ(std::string(string.GetNarrowText()), ascii);
    // The heap check comes after GetNarrowText because the narrow copy is only made by that call.
    EXPECT_EQ(string.narrowText != nullptr, c.heapNarrow) << c.bytes;
    EXPECT_EQ(string.narrowLength, static_cast<int32_t>(c.bytes));
    EXPECT_EQ(std::u16string(string.GetWideText()), std::u16string(ascii.begin(), ascii.end()));
    // The same check for the wide copy, made after GetWideText for the same reason.
    EXPECT_EQ(string.wideText != nullptr, c.heapWide) << c.bytes;
    EXPECT_EQ(string.wideLength, static_cast<int32_t>(c.bytes));
  }
}

// The hash takes bytes from the last one back to the first, as h = h*31 + byte. For "ab" that is
// 98*31 + 97 = 3135. For the two-byte é, the bytes read as signed are -87 and -61, so -87*31 - 61
// = -2758. The empty string hashes to 0.
TEST_F(Live2DFramework, HashRunsOverSignedBytesFromTheTerminatorDown) {
  struct Case {
    const char* text;
    int32_t hash;
    int32_t length;
  } const cases[] = {
      {"", 0, 0},
      {"ab", 3135, 2},
      {"\xC3\xA9", -2758, 2},      // é: the bytes count as signed
      {"gaxpjsz", -2, 7},          // hashes to -1, which is kept for "none"
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", -844273158, 9},  // 日本語
  };
  for (const Case& c : cases) {
    // The constructor works out the hash and the length at once; the case never calls anything
    // else before reading them.
    const D_csmString string(c.text);
    EXPECT_EQ(string.hash, c.hash) << c.text;
    EXPECT_EQ(string.length, c.length) << c.text;
  }
}

// The fixture's Shift-JIS setting decides the narrow result: 9 UTF-8 bytes become 6 narrow bytes
// and 3 UTF-16 units.
TEST_F(Live2DFramework, JapaneseConvertsOnceAndComesBackFromTheCache) {
  D_csmString string("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // 日本語
  const char* narrow = string.GetNarrowText();
  EXPECT_EQ(std::string(narrow), "\x93\xFA\x96\x7B\x8C\xEA");
  EXPECT_EQ(string.narrowLength, 6);
  const char16_t* wide = string.GetWideText();
  EXPECT_EQ(std::u16string(wide), u"日本語");
  EXPECT_EQ(string.wideLength, 3);
  // A later change of the narrow code is not seen: the cache answers.
  SetCharCode(CharCodeUtf8);
  // The pointer is the same as before, so the cached copy is handed back and no new conversion
  // runs under UTF-8.
  EXPECT_EQ(string.GetNarrowText(), narrow);
  EXPECT_EQ(std::string(string.GetNarrowText()), "\x93\xFA\x96\x7B\x8C\xEA");
  EXPECT_EQ(string.GetWideText(), wide);

  // Taking new text drops the converted copies.
  string = "\xE3\x81\x82";  // あ
  // Assigning new text clears the converted flag. The next GetNarrowText then converts again under
  // the UTF-8 setting that is now current, and the bytes come back unchanged.
  EXPECT_EQ(string.narrowConverted, 0);
  EXPECT_EQ(std::string(string.GetNarrowText()), "\xE3\x81\x82");
}

// 100 bytes put the raw and narrow text on the heap but keep the wide copy inline, because that
// limit is at 127. The tracked count shows whether every heap block made in the scope is freed
// again.
TEST_F(Live2DFramework, CopiesAreDeep) {
  const int blocks = GetTrackedAllocCount();
  {
    const std::string hundred(100, 'q');
    D_csmString original(hundred.c_str());
    // The conversions are filled in before the copy, so the copy must duplicate cached copies as
    // well as the raw text.
    original.GetNarrowText();
    original.GetWideText();
    D_csmString copy(original);
    EXPECT_NE(copy.text, original.text);
    EXPECT_NE(copy.narrowText, original.narrowText);
    // At 100 characters the wide text stays inline, so the copy's wide pointer is its own inline
    // buffer and not the original's.
    EXPECT_EQ(copy.GetWideText(), copy.inlineWide);
    EXPECT_EQ(std::u16string(copy.GetWideText()), std::u16string(hundred.begin(), hundred.end()));
    EXPECT_EQ(std::string(copy.GetRawText()), hundred);
    EXPECT_EQ(std::string(copy.GetNarrowText()), hundred);
    EXPECT_EQ(copy.hash, original.hash);
    EXPECT_TRUE(copy.Equals(original));

    D_csmString assigned("short");
    // Assigning over a short inline string must give it its own heap block rather than share the
    // original's.
    assigned = original;
    EXPECT_NE(assigned.text, original.text);
    EXPECT_TRUE(assigned.Equals(hundred.c_str()));
    // Assigning the string its own text keeps it.
    assigned = assigned.GetRawText();
    EXPECT_TRUE(assigned.Equals(hundred.c_str()));
  }
  // The equal count shows that each destructor freed the heap blocks of its string.
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// Equals compares the length, the hash and the bytes. A null pointer never matches, and a
// default-constructed string equals "".
TEST_F(Live2DFramework, EqualityNeedsLengthHashAndBytes) {
  const D_csmString ab("ab");
  EXPECT_TRUE(ab.Equals("ab"));
  EXPECT_FALSE(ab.Equals("abc"));
  EXPECT_FALSE(ab.Equals("ac"));
  EXPECT_FALSE(ab.Equals(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(ab.Equals(D_csmString("ab")));
  EXPECT_FALSE(ab.Equals(D_csmString("ba")));
  EXPECT_TRUE(D_csmString().Equals(D_csmString("")));

  D_csmString cleared("ab");
  // Clear resets both the length and the hash to 0, so the cleared string matches the empty string
  // again.
  cleared.Clear();
  EXPECT_EQ(cleared.length, 0);
  EXPECT_EQ(cleared.hash, 0);
  EXPECT_TRUE(cleared.Equals(""));
}

// The vector is filled by hand: a tracked array with placement-new elements. Destroy must end each
// element, which frees element 1's heap text, then free the array and zero all three fields. The
// tracked count proves both blocks are gone.
TEST_F(Live2DFramework, VectorDestroyEndsItsElementsAndFreesTheArray) {
  const int blocks = GetTrackedAllocCount();
  {
    D_csmVector<D_csmString> vector;
    vector.elements =
        static_cast<D_csmString*>(TrackedAlloc(3 * sizeof(D_csmString), __FILE__, __LINE__));
    vector.capacity = 3;
    for (const char* text : {"one", "a text well over sixty-two bytes long, so that it lives on the heap"}) {
      // The post-increment puts the strings in slots 0 and 1, so count ends at 2 while capacity
      // stays 3.
      new (&vector.elements[vector.count++]) D_csmString(text);
    }
    // The second text is longer than 62 bytes, so its destructor has a heap block to free.
    ASSERT_NE(vector.elements[1].text, nullptr);
    vector.Destroy();
    EXPECT_EQ(vector.elements, nullptr);
    EXPECT_EQ(vector.count, 0);
    EXPECT_EQ(vector.capacity, 0);
  }
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// Creation fills five shared members, and release frees them all. The tracked count before and
// after shows nothing is left over.
TEST_F(Live2DFramework, SharedValuesAreMadeInOrderAndReleased) {
  const int blocks = GetTrackedAllocCount();
  ASSERT_EQ(Live2D_CreateSharedValues(), 0);
  Live2DSharedValues& shared = Live2DShared;
  ASSERT_NE(shared.trueValue, nullptr);
  ASSERT_NE(shared.falseValue, nullptr);
  ASSERT_NE(shared.errorValue, nullptr);
  ASSERT_NE(shared.nullValue, nullptr);
  ASSERT_NE(shared.keyList, nullptr);
  EXPECT_EQ(std::string(shared.trueValue->GetRawText()), "true");
  EXPECT_EQ(std::string(shared.falseValue->GetRawText()), "false");
  EXPECT_EQ(std::string(shared.errorValue->GetRawText()), "ERROR");
  // The null value's raw text is its own type name, which matters for the EqualsText check in the
  // case further down.
  EXPECT_EQ(std::string(shared.nullValue->GetRawText()), "D_JsonNullValue");
  EXPECT_EQ(shared.keyList->count, 0);
  for (D_JsonValue* value : std::initializer_list<D_JsonValue*>{
           shared.trueValue, shared.falseValue, shared.errorValue, shared.nullValue}) {
    EXPECT_TRUE(value->IsShared());
  }
  EXPECT_TRUE(shared.trueValue->BoolOrDefault(false));
  EXPECT_FALSE(shared.falseValue->BoolOrDefault(true));
  // Only 1 matches the true value; 2 is not treated as true.
  EXPECT_TRUE(shared.trueValue->EqualsBool(1));
  EXPECT_FALSE(shared.trueValue->EqualsBool(2));
  EXPECT_TRUE(shared.falseValue->EqualsBool(0));
  EXPECT_TRUE(shared.errorValue->IsError());
  // The error value is a string as well as an error.
  EXPECT_TRUE(shared.errorValue->IsString());
  EXPECT_TRUE(shared.nullValue->IsNull());
  EXPECT_TRUE(shared.trueValue->IsBool());

  // Release returns 0 and nulls each pointer, so a later create or release starts from empty. The
  // fixture's TearDown calls release again after every case.
  ASSERT_EQ(Live2D_ReleaseSharedValues(), 0);
  EXPECT_EQ(shared.trueValue, nullptr);
  EXPECT_EQ(shared.falseValue, nullptr);
  EXPECT_EQ(shared.errorValue, nullptr);
  EXPECT_EQ(shared.nullValue, nullptr);
  EXPECT_EQ(shared.keyList, nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// A plain string answers each lookup with the shared error. Going through the null value leaves
// the error text as it was. A direct lookup on the true value rewrites that text to the
// type-mismatch message.
TEST_F(Live2DFramework, LookupsOnTheWrongKindAnswerTheSharedError) {
  ASSERT_EQ(Live2D_CreateSharedValues(), 0);
  D_JsonError* error = Live2DShared.errorValue;
  D_JsonString string("value");

  // Through the null value: the error's text stays.
  EXPECT_EQ(string.LookupFirst(3), error);
  EXPECT_EQ(string.LookupSecond(D_csmString("key")), error);
  EXPECT_EQ(std::string(error->GetRawText()), "ERROR");
  // Straight to the error: its text is rewritten.
  EXPECT_EQ(Live2DShared.trueValue->LookupThird("key"), error);
  EXPECT_EQ(std::string(error->GetRawText()), "D_JsonError:type mismatch");
  // Keys on a non-object hands back the shared, empty key list.
  EXPECT_EQ(string.Keys(), Live2DShared.keyList);
  // SetErrorText on a string that is not an error only returns the shared error; the string's own
  // text stays "value".
  EXPECT_EQ(string.SetErrorText("x"), error);
  EXPECT_EQ(std::string(string.GetRawText()), "value");
}

// A string and the null value share the default answers. Each OrDefault call returns its argument,
// Count is 0, and every kind test and equality test other than the string ones is false.
TEST_F(Live2DFramework, DefaultOperationsHandBackTheirArgument) {
  ASSERT_EQ(Live2D_CreateSharedValues(), 0);
  D_JsonString string("\xE3\x81\x82");  // あ
  D_JsonNullValue null;
  int pointee = 0;
  for (D_JsonValue* value : std::initializer_list<D_JsonValue*>{&string, &null}) {
    EXPECT_EQ(value->IntOrDefault(-7), -7);
    EXPECT_EQ(value->FloatOrDefault(2.5f), 2.5f);
    EXPECT_TRUE(value->BoolOrDefault(true));
    EXPECT_FALSE(value->BoolOrDefault(false));
    EXPECT_EQ(value->Count(), 0);
    EXPECT_EQ(value->PointerOrDefault(&pointee), &pointee);
    EXPECT_EQ(value->SecondPointerOrDefault(&pointee), &pointee);
    EXPECT_FALSE(value->IsBool());
    EXPECT_FALSE(value->IsOtherKindA());
    EXPECT_FALSE(value->IsOtherKindB());
    EXPECT_FALSE(value->IsOtherKindC());
    EXPECT_FALSE(value->IsError());
    EXPECT_FALSE(value->EqualsBool(0));
    EXPECT_FALSE(value->EqualsOtherA(0));
    EXPECT_FALSE(value->EqualsOtherB(0.0f));
  }
  EXPECT_TRUE(string.IsString());
  EXPECT_FALSE(string.IsShared());
  EXPECT_FALSE(null.IsString());
  EXPECT_TRUE(string.EqualsText("\xE3\x81\x82"));
  // The null value's text is "D_JsonNullValue", yet EqualsText still answers false for it.
  EXPECT_FALSE(null.EqualsText("D_JsonNullValue"));
  EXPECT_TRUE(string.EqualsString(D_csmString("\xE3\x81\x82")));
  EXPECT_FALSE(string.EqualsString(D_csmString("\xE3\x81\x83")));
  // The narrow copy follows the fixture's Shift-JIS setting: three UTF-8 bytes become two narrow
  // bytes.
  EXPECT_EQ(std::string(string.GetNarrowText()), "\x82\xA0");
  EXPECT_EQ(std::u16string(string.GetWideText()), u"あ");
}

// The registry starts empty with null slots, up to the last one. Destroy frees every registered
// string, including one whose text is on the heap, and accepts null, returning 0.
TEST_F(Live2DFramework, IdRegistryFreesEveryRegisteredString) {
  const int blocks = GetTrackedAllocCount();
  Live2D_IdRegistry* registry = Live2D_CreateIdRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->count, 0);
  EXPECT_EQ(registry->ids[kLive2DIdRegistrySize - 1], nullptr);
  for (const char* id : {"ParamAngleX", "a registered id that is long enough to keep its text on the heap"}) {
    // Each write to the table is made while holding the registry's lock.
    CsEnter(&registry->lock, __FILE__, __LINE__);
    registry->ids[registry->count++] =
        new (TrackedAlloc(sizeof(D_csmString), __FILE__, __LINE__)) D_csmString(id);
    CsLeave(&registry->lock);
  }
  EXPECT_EQ(Live2D_DestroyIdRegistry(registry), 0);
  EXPECT_EQ(Live2D_DestroyIdRegistry(nullptr), 0);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// Release with nothing set returns 0. With a render-state store and a renderer set, it runs the
// renderer's virtual destructor once, frees the store and its array, and nulls both pointers.
TEST_F(Live2DFramework, RendererSingletonsAreReleasedWhenTheyExist) {
  // It is static so that the local struct's destructor, which cannot capture, can count its runs.
  static int rendererEnded = 0;
  struct Renderer : D_CubismRenderer_RuRaz {
    ~Renderer() override { ++rendererEnded; }
  };
  const int blocks = GetTrackedAllocCount();
  EXPECT_EQ(Live2D_ReleaseRendererSingletons(), 0);

  auto* store = new (TrackedAlloc(sizeof(D_CubismRenderState_RuRaz), __FILE__, __LINE__))
      D_CubismRenderState_RuRaz();
  store->stored.elements = static_cast<D_CubismRenderState_RuRaz::Stored*>(
      TrackedAlloc(4 * sizeof(D_CubismRenderState_RuRaz::Stored), __FILE__, __LINE__));
  store->stored.count = 4;
  store->stored.capacity = 4;
  Live2DRenderers.renderStateStore = store;
  Live2DRenderers.renderer = new (TrackedAlloc(sizeof(Renderer), __FILE__, __LINE__)) Renderer();
  EXPECT_EQ(Live2D_ReleaseRendererSingletons(), 0);
  EXPECT_EQ(rendererEnded, 1);
  EXPECT_EQ(Live2DRenderers.renderStateStore, nullptr);
  EXPECT_EQ(Live2DRenderers.renderer, nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

}  // namespace
