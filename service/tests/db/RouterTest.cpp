/*
 * Checks path matching against the service's own route table: which route wins, what it captures,
 * and how a refusal is told apart.
 */
#include <gtest/gtest.h>

#include "http/Router.h"
#include "http/Routes.h"

namespace corvane::http {
namespace {

using Outcome = RouteMatch::Outcome;

TEST(RouterTest, LiteralSegmentsBeatParameters)
{
    const Router router(routeTable());
    // Both DELETE paths have the same shape, so the fixed segment has to win; empty params show
    // that "others" was not captured as a sessionId.
    const auto others = router.match("DELETE", "/auth/sessions/others");
    ASSERT_EQ(others.outcome, Outcome::Found);
    EXPECT_TRUE(others.params.empty());
    const auto one = router.match("DELETE", "/auth/sessions/abc-123");
    ASSERT_EQ(one.outcome, Outcome::Found);
    EXPECT_EQ(one.params.at("sessionId"), "abc-123");
}

TEST(RouterTest, Outcomes)
{
    const Router router(routeTable());
    EXPECT_EQ(router.match("GET", "/nothing").outcome, Outcome::NotFound);
    EXPECT_EQ(router.match("PUT", "/tasks").outcome, Outcome::MethodNotAllowed);
    // The route exists but the id holds a character it may not, which is reported apart from
    // NotFound.
    EXPECT_EQ(router.match("PATCH", "/tasks/a'b").outcome, Outcome::BadParam);
    EXPECT_EQ(router.match("PATCH", "/tasks/id#1").outcome, Outcome::BadParam);
    const auto nested = router.match("DELETE", "/tasks/t1/reminders/r1");
    ASSERT_EQ(nested.outcome, Outcome::Found);
    EXPECT_EQ(nested.params.at("taskId"), "t1");
    EXPECT_EQ(nested.params.at("reminderId"), "r1");
}

} // namespace
} // namespace corvane::http
