/*
 * Checks the device type catalogue against fixed expectations: how many types there are, their
 * order and unique codes, codes that must be absent, channel lists, which command numbers each
 * type accepts with their request and answer kinds, and the error code given for unknown commands.
 * Every lookup goes through find_device_type, which the tests expect to return null for codes not
 * in the catalogue.
 */
#include "catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace zsim {
namespace {

TEST(Catalogue, HasThe32TypesInOrderWithUniqueCodes) {
    const auto& types = device_types();
    // 32 entries together with 32 distinct codes below prove that no code repeats.
    ASSERT_EQ(types.size(), 32u);
    EXPECT_EQ(types.front().name, "Unknown device");
    EXPECT_EQ(types.back().code, 46);
    std::set<int> codes;
    for (const auto& t : types)
        codes.insert(t.code);
    EXPECT_EQ(codes.size(), 32u);
    // Each of these codes must give null; the streamed value names the failing code.
    for (int unused : {14, 24, 26, 29, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 47, 100})
        EXPECT_EQ(find_device_type(unused), nullptr) << unused;
}

TEST(Catalogue, ChannelNumbersComeFromEveryGroup) {
    // Numbers are collected in text order across the bracketed groups, without sorting; empty text
    // gives no channels.
    EXPECT_EQ(channel_numbers("[0,8][1,9]"), (std::vector<int>{0, 8, 1, 9}));
    EXPECT_EQ(channel_numbers(""), std::vector<int>{});
    EXPECT_EQ(channel_numbers("[127]"), std::vector<int>{127});

    struct Case {
        int code;
        const char* name;
        std::size_t channel_count;
        int first;
        int last;
    };
    const Case cases[] = {
        {1, "HV 860", 16, 0, 15},      {2, "HV 861", 12, 0, 11},  {7, "ZF 65G", 15, 1, 15},
        {10, "NGW-3817", 128, 0, 127}, {11, "ZF 78G", 30, 1, 30}, {13, "WQ-5", 3, 0, 2},
        {23, "ZF 65GB/7", 5, 1, 5},    {46, "ZF 73", 12, 0, 11},
    };
    // Only the count and the extremes are compared, the extremes through a sorted set, so the
    // order of the channel list does not matter.
    for (const auto& c : cases) {
        const auto* t = find_device_type(c.code);
        ASSERT_NE(t, nullptr) << c.code;
        EXPECT_EQ(t->name, c.name);
        ASSERT_EQ(t->channels.size(), c.channel_count) << c.name;
        std::set<int> sorted(t->channels.begin(), t->channels.end());
        EXPECT_EQ(*sorted.begin(), c.first) << c.name;
        EXPECT_EQ(*sorted.rbegin(), c.last) << c.name;
    }
    EXPECT_TRUE(find_device_type(0)->channels.empty());
}

TEST(Catalogue, EveryTypeAcceptsIdentifyAndReadWithTheSameKinds) {
    for (const auto& t : device_types()) {
        // commands is indexed by command number; slots 0 and 1 must be filled for every type.
        ASSERT_TRUE(t.commands[0]) << t.code;
        ASSERT_TRUE(t.commands[1]) << t.code;
        EXPECT_EQ(t.commands[0]->request, RequestKind::NoData) << t.code;
        EXPECT_EQ(t.commands[0]->answer, AnswerKind::Data) << t.code;
        EXPECT_EQ(t.commands[1]->request, RequestKind::Data) << t.code;
        EXPECT_EQ(t.commands[1]->answer, AnswerKind::Data) << t.code;
    }
}

TEST(Catalogue, CommandProfiles) {
    auto accepted = [](int code) {
        std::set<int> out;
        const auto* t = find_device_type(code);
        // All 256 command slots are scanned and the numbers of the filled ones are collected.
        for (int c = 0; c < 256; ++c)
            if (t->commands[static_cast<std::size_t>(c)])
                out.insert(c);
        return out;
    };
    // Type 0 accepts every command number from 0 to 255.
    EXPECT_EQ(accepted(0).size(), 256u);
    EXPECT_EQ(accepted(1), (std::set<int>{0, 1}));
    EXPECT_EQ(accepted(7), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(accepted(8), (std::set<int>{0, 1, 6}));
    EXPECT_EQ(accepted(9), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 255}));
    EXPECT_EQ(accepted(13), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 254, 255}));

    struct Kind {
        int code;
        int command;
        RequestKind request;
        AnswerKind answer;
    };
    const Kind kinds[] = {
        {0, 2, RequestKind::OptionalData, AnswerKind::DataAnyAddress},
        {0, 255, RequestKind::OptionalData, AnswerKind::DataAnyAddress},
        {7, 2, RequestKind::Data, AnswerKind::Ack},
        {7, 10, RequestKind::Data, AnswerKind::Data},
        {9, 3, RequestKind::NoData, AnswerKind::Data},
        {28, 255, RequestKind::NoData, AnswerKind::Ack},
        {13, 254, RequestKind::NoData, AnswerKind::Data},
        {13, 8, RequestKind::Data, AnswerKind::Data},
        {13, 255, RequestKind::NoData, AnswerKind::Ack},
    };
    for (const auto& k : kinds) {
        const auto& ck = find_device_type(k.code)->commands[static_cast<std::size_t>(k.command)];
        ASSERT_TRUE(ck) << k.code << "/" << k.command;
        EXPECT_EQ(ck->request, k.request) << k.code << "/" << k.command;
        EXPECT_EQ(ck->answer, k.answer) << k.code << "/" << k.command;
    }
}

TEST(Catalogue, UnknownCommandErrorFollowsTheErrorTable) {
    EXPECT_EQ(find_device_type(7)->unknown_command_error, 4);
    EXPECT_EQ(find_device_type(9)->unknown_command_error, 17);
    EXPECT_EQ(find_device_type(13)->unknown_command_error, 21);
    EXPECT_EQ(find_device_type(46)->unknown_command_error, 1);
    // Types 1 and 42 give no error value for an unknown command.
    EXPECT_FALSE(find_device_type(1)->unknown_command_error);
    EXPECT_FALSE(find_device_type(42)->unknown_command_error);
}

} // namespace
} // namespace zsim
