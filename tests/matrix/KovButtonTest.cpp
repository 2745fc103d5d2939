#include "matrix/KovButton.h"

#include <gtest/gtest.h>

TEST(KovButton, NewButtonIsOffAnd40Square)
{
    KovButton button;
    EXPECT_EQ(button.colour, 0);
    EXPECT_EQ(button.getWidth(), 40);
    EXPECT_EQ(button.getHeight(), 40);
}
