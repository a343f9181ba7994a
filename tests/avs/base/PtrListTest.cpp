/*
 * Tests avs::CPtrList<int>, a list of int pointers addressed by positions, with Null() as the
 * value for no position. The list holds pointers into the fixture's mValues array, and Values
 * dereferences each one in iteration order to compare contents.
 */
#include "avs/base/PtrList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Values(const avs::CPtrList<int>& aList) {
  std::vector<int> values;
  for (const int* value : aList) values.push_back(*value);
  return values;
}

class PtrListTest : public ::testing::Test {
 protected:
  int mValues[6] = {0, 1, 2, 3, 4, 5};
  avs::CPtrList<int> mList;
};

TEST_F(PtrListTest, IndexAndSearchAnswerNullOutsideTheList) {
  for (int i : {1, 2, 3}) mList.AddTail(&mValues[i]);
  // Valid indexes run from 0 to count − 1; anything else gives Null().
  EXPECT_EQ(mList.FindIndex(-1), mList.Null());
  EXPECT_EQ(mList.FindIndex(3), mList.Null()) << "the count itself is outside";
  EXPECT_EQ(*mList.GetAt(mList.FindIndex(2)), 3);

  mList.AddTail(&mValues[1]);
  const auto first = mList.Find(&mValues[1]);
  ASSERT_NE(first, mList.Null());
  EXPECT_EQ(first, mList.FindIndex(0));
  // With a start position, Find searches only the nodes after it, so the second match at index 3
  // is found.
  EXPECT_EQ(mList.Find(&mValues[1], first), mList.FindIndex(3)) << "searches after the start";
  EXPECT_EQ(mList.Find(&mValues[1], mList.FindIndex(3)), mList.Null());
  EXPECT_EQ(mList.Find(&mValues[5]), mList.Null());
}

TEST_F(PtrListTest, InsertsAndRemovesAtBothEndsAndAtANode) {
  mList.AddTail(&mValues[2]);
  mList.AddHead(&mValues[1]);
  // A null position means the head for InsertBefore and the tail for InsertAfter.
  mList.InsertBefore(mList.Null(), &mValues[0]);  // null: the head
  mList.InsertAfter(mList.Null(), &mValues[4]);   // null: the tail
  mList.InsertAfter(mList.FindIndex(2), &mValues[3]);
  EXPECT_EQ(Values(mList), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(mList.GetCount(), 5);

  EXPECT_EQ(*mList.RemoveHead(), 0);
  EXPECT_EQ(*mList.RemoveTail(), 4);
  mList.RemoveAt(mList.Find(&mValues[2]));
  EXPECT_EQ(Values(mList), (std::vector<int>{1, 3}));
  mList.RemoveAll();
  EXPECT_TRUE(mList.IsEmpty());
  // Removing from an empty list returns nullptr instead of failing.
  EXPECT_EQ(mList.RemoveHead(), nullptr);
  EXPECT_EQ(mList.RemoveTail(), nullptr);
}

TEST_F(PtrListTest, AppendsAnotherListAtEitherEndInItsOrder) {
  avs::CPtrList<int> other;
  other.AddTail(&mValues[1]);
  other.AddTail(&mValues[2]);
  mList.AddTail(&mValues[0]);
  mList.AddHeadList(other);
  mList.AddTailList(other);
  EXPECT_EQ(Values(mList), (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_EQ(other.GetCount(), 2) << "the other list keeps its values";
  // Appending the list to itself takes only the five entries present beforehand, so the count
  // becomes 10.
  mList.AddTailList(mList);
  EXPECT_EQ(mList.GetCount(), 10);
}

}  // namespace
