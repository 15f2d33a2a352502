/*
 * Tests how the API module builds the event list from three paged sources on the fake service:
 * newer events and older events, each fetched 20 at a time with an id cursor, and draft events
 * fetched by page number up to a count taken from the first page's total. The results are merged
 * in that order with duplicate ids dropped, stored both in the caller's list and in
 * APIModule::m_channels, and bounded by a page limit, a retry limit and the call's time budget.
 * Page and Ids build answer bodies, the fixture logs in before each test, and targets filters the
 * fake's recorded request targets for the checks. Further tests cover cached mode, event
 * availability and id-only channel equality.
 */
#include "web/APIModule.h"

#include "WebTestSupport.h"
#include "web/ScriptJson.h"

#include <functional>

namespace {

using webfake::Answer;

// A page of events with these ids ("null", "" and "-" for an id that is
// null, empty or missing).
QByteArray Page(const QStringList &ids, const char *extra = "")
{
    // extra is placed before "data" inside the same object, which is how a case adds a "total"
    // member.
    QStringList elements;
    for (const QString &id : ids) {
        if (id == "-")
            elements << QStringLiteral("{\"short_name\":\"none\"}");
        else if (id == "null")
            elements << QStringLiteral("{\"id\":null}");
        else if (id.isEmpty())
            elements << QStringLiteral("{\"id\":\"\"}");
        else
            elements << QStringLiteral("{\"id\":%1,\"short_name\":\"s%1\",\"full_name\":\"f%1\"}").arg(id);
    }
    return QStringLiteral("{%1\"data\":[%2]}").arg(QString::fromUtf8(extra), elements.join(',')).toUtf8();
}

// Returns count consecutive ids, for example Ids(21, 20) gives 21 to 40.
QStringList Ids(int first, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(first + i);
    return ids;
}

class APIModuleEventsTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        api = LoggedIn();
    }
    bool fetch(QList<WebChannel> &list)
    {
        QString text;
        int error = 0, status = 0;
        return api->GetChannels(list, text, error, status);
    }
    // Keeps the order in which the fake recorded the requests, so tests can compare whole
    // sequences of targets.
    QStringList targets(const QString &part)
    {
        QStringList out;
        for (const auto &r : s_service->requests()) {
            if (r.target.contains(part))
                out << r.target;
        }
        return out;
    }
    std::unique_ptr<TestAPIModule> api;
};

TEST_F(APIModuleEventsTest, ThreeListsArePagedAndMergedInOrder)
{
    ASSERT_TRUE(s_service->load(
        {{"GET /accounts/7/events",
          {Answer::Ok(Page(Ids(1, 20))), Answer::Ok(Page(Ids(21, 20))), Answer::Ok(Page({"41", "42"})),
           Answer::Ok(Page(Ids(101, 20))), Answer::Ok(Page({"121"}))}},
         {"GET /accounts/7/draft_events",
          {Answer::Ok(Page({"1", "200"}, "\"total\":25,")), Answer::Ok(Page({"201"})), Answer::Ok(Page({"202"}))}}}));
    // The list starts with an unrelated entry. The exact size check below shows that GetChannels
    // replaces the list's contents instead of appending to them.
    QList<WebChannel> list{WebChannel(999, "old", "old", 7, false)};
    ASSERT_TRUE(fetch(list));
    // After the first newer page, the cursor is the first id of the previous page (1, then 21).
    // The older list's cursor is the last id read (120). Newer stops after the short third page,
    // and older stops after its one-element page.
    EXPECT_EQ(targets("/events?"),
              QStringList({"/accounts/7/events?format=compact&newer=20",
                           "/accounts/7/events?format=compact&newer=20&id=1",
                           "/accounts/7/events?format=compact&newer=20&id=21",
                           "/accounts/7/events?format=compact&older=20",
                           "/accounts/7/events?format=compact&older=20&id=120"}));
    // A draft total of 25 gives three pages.
    EXPECT_EQ(targets("/draft_events?"),
              QStringList({"/accounts/7/draft_events?format=compact&page=1",
                           "/accounts/7/draft_events?format=compact&page=2",
                           "/accounts/7/draft_events?format=compact&page=3"}));
    // 42 newer and 21 older events, plus drafts 200, 201 and 202. Draft id 1 repeats a newer event
    // and is dropped, so the list holds 66 entries.
    ASSERT_EQ(list.size(), 42 + 21 + 3);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_FALSE(list[0].draft) << "the newer list keeps the first place";
    EXPECT_EQ(list[0].short_name, "s1");
    EXPECT_EQ(list[0].account_id, 7u);
    // Older events follow the 42 newer ones, and drafts start at index 63.
    EXPECT_EQ(list[42].id, 101u);
    EXPECT_EQ(list[63].id, 200u);
    EXPECT_TRUE(list[63].draft);
    EXPECT_EQ(list.last().id, 202u);
    ASSERT_EQ(APIModule::m_channels->size(), list.size());
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ((*APIModule::m_channels)[i].id, list[i].id);
    EXPECT_EQ(s_service->requests()[0].header("Authorization"), "Bearer acc");
}

// A page leads to another request only when it has exactly 20 elements and at least one of them is
// new. Elements without a usable id still count toward the 20. An answer that is not JSON, or
// whose data is not an array, ends the phase.
TEST_F(APIModuleEventsTest, APageContinuesOnlyWhenFullAndNew)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> newer;
        int requests;
    };
    // 17 real ids plus three elements without a usable id make a full page of 20, so a second
    // request follows.
    QStringList withIdless = Ids(1, 17);
    withIdless << "-" << "null" << "";
    const Case cases[] = {
        {"full then short", {Page(Ids(1, 20)), Page(Ids(21, 19))}, 2},
        {"21 elements", {Page(Ids(1, 21))}, 1},
        {"19 elements", {Page(Ids(1, 19))}, 1},
        {"all already known", {Page(Ids(1, 20)), Page(Ids(1, 20))}, 2},
        {"elements without id still count", {Page(withIdless), Page({"50"})}, 2},
        {"not json", {"<html>"}, 1},
        {"data not an array", {"{\"data\":{}}"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<Answer> newer;
        for (const QByteArray &p : c.newer)
            newer << Answer::Ok(p);
        newer << Answer::Ok(Page({})); // what a further page would get; then older
        ASSERT_TRUE(s_service->load({{"GET /accounts/7/events", newer},
                                     {"GET /accounts/7/draft_events", {Answer::Ok(Page({}))}}}));
        QList<WebChannel> list;
        EXPECT_TRUE(fetch(list));
        EXPECT_EQ(targets("newer=20").size(), c.requests);
        EXPECT_EQ(targets("older=20").size(), 1);
    }
}

// Draft pages are ten times fewer than the total, rounded up, with at least one: 25 gives 3, 20
// gives 2, 10 gives 1. A total of 0, a missing total or a null total each give one page.
TEST_F(APIModuleEventsTest, DraftTotalGivesThePages)
{
    const struct
    {
        const char *total;
        int pages;
    } cases[] = {{"\"total\":25,", 3}, {"\"total\":20,", 2}, {"\"total\":10,", 1},
                 {"\"total\":0,", 1},  {"", 1},             {"\"total\":null,", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        ASSERT_TRUE(s_service->load({{"GET /accounts/7/events", {Answer::Ok(Page({}))}},
                                     {"GET /accounts/7/draft_events",
                                      {Answer::Ok(Page({"5"}, c.total)), Answer::Ok(Page({"6"})), Answer::Ok(Page({"7"}))}}}));
        QList<WebChannel> list;
        EXPECT_TRUE(fetch(list));
        EXPECT_EQ(targets("draft_events").size(), c.pages);
    }
}

// Regression: the service decided how many pages were fetched (a draft
// total of 10^12 meant 10^11 requests on the calling thread). Each list now
// stops after 2000 events' worth of pages, and drafts at a page that repeats
// the one before; what was read stays and the call succeeds.
TEST_F(APIModuleEventsTest, EndlessPagesStopAtTheBound)
{
    // Some hundred requests: the call's time must not be what ends them.
    api = LoggedIn(120000);
    // Endless newer pages bring 100 requests and 2000 records before the bound ends the phase. The
    // next answer, 900001, then serves the single older request. 200 draft pages of 10 bring
    // another 2000 records, so the list holds 4001.
    constexpr int kNewerPages = 100, kDraftPages = 200;
    QList<Answer> endless, repeating;
    for (int i = 0; i < kNewerPages; ++i)
        endless << Answer::Ok(Page(Ids(1 + 20 * i, 20)));
    endless << Answer::Ok(Page({"900001"}));  // page 101, or the older phase
    for (int i = 0; i < 3; ++i)
        repeating << Answer::Ok(Page(Ids(1, 20)));
    QList<Answer> endlessDrafts{Answer::Ok(Page(Ids(500001, 10), "\"total\":1000000000000,"))};
    for (int i = 1; i < kDraftPages; ++i)
        endlessDrafts << Answer::Ok(Page(Ids(500001 + 10 * i, 10)));
    endlessDrafts << Answer::Status(404);  // what a page past the bound would get
    const Answer repeated = Answer::Ok(Page(Ids(500001, 10), "\"total\":1000000000000,"));
    const QList<Answer> repeatingDrafts{repeated, repeated, repeated, Answer::Status(404)};

    struct Case
    {
        const char *name;
        QList<Answer> events, drafts;
        int newer, older, draftRequests;
        qsizetype records;
    } cases[] = {
        {"fresh pages without end", endless, endlessDrafts, kNewerPages, 1, kDraftPages, 2000 + 1 + 2000},
        {"the same pages again and again", repeating, repeatingDrafts, 2, 1, 2, 20 + 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"GET /accounts/7/events", c.events}, {"GET /accounts/7/draft_events", c.drafts}}));
        QList<WebChannel> list;
        EXPECT_TRUE(fetch(list));
        EXPECT_EQ(targets("newer=20").size(), c.newer);
        EXPECT_EQ(targets("older=20").size(), c.older);
        EXPECT_EQ(targets("draft_events").size(), c.draftRequests);
        EXPECT_EQ(list.size(), c.records);
    }
}

TEST_F(APIModuleEventsTest, FailuresEndPhasesButKeepRecords)
{
    // newer: 6 quick tries; older: a 401 whose refresh fails ends at once;
    // drafts: page 1 good, page 2 fails: false, records kept.
    ASSERT_TRUE(s_service->load(
        {{"GET /accounts/7/events",
          {Answer::Status(500), Answer::Status(500), Answer::Status(500), Answer::Status(500),
           Answer::Status(500), Answer::Status(500), Answer::Status(401)}},
         {"PUT /refresh/ref", {Answer::Status(400)}},
         {"GET /accounts/7/draft_events", {Answer::Ok(Page({"8"}, "\"total\":15,")), Answer::Status(500)}}}));
    QList<WebChannel> list;
    QString text;
    int error = 0, status = 0;
    // The call fails but returns the record read before the failure, and status holds 500 from the
    // failed draft page.
    EXPECT_FALSE(api->GetChannels(list, text, error, status));
    EXPECT_EQ(targets("newer=20").size(), 6);
    EXPECT_EQ(targets("older=20").size(), 1);
    // The refresh is tried once, after the 401 of the older phase.
    EXPECT_EQ(targets("/refresh/").size(), 1);
    EXPECT_EQ(targets("draft_events").size(), 2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, 8u);
    EXPECT_EQ(APIModule::m_channels->size(), 1);
    EXPECT_EQ(status, 500);
}

// In cached mode the list is one fixed draft named Cache with id 1 and account 1. error is reset
// to 0, status keeps the caller's 123, text holds the JSON page, and no request is sent.
TEST_F(APIModuleEventsTest, CachedModeReadsTheFixedDraftPage)
{
    ASSERT_TRUE(s_service->load({}));
    QString text;
    int code = 0;
    ASSERT_TRUE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    QList<WebChannel> list;
    int error = 5, status = 123;
    ASSERT_TRUE(api->GetChannels(list, text, error, status));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(status, 123);
    EXPECT_TRUE(text.contains("\"Cache\""));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[0].short_name, "Cache");
    EXPECT_EQ(list[0].full_name, "Cache");
    EXPECT_TRUE(list[0].draft);
    EXPECT_EQ(list[0].account_id, 1u);
    EXPECT_FALSE(api->IsEventTakenDown(&list[0]));
    EXPECT_TRUE(s_service->requests().isEmpty());
}

// An event counts as taken down on 404 or when available is false or "False". A 404 is still tried
// 6 times like any failure. Errors stop as soon as an available answer comes, as in "error then
// available", which ends after 2 requests.
TEST_F(APIModuleEventsTest, TakenDownOnlyWhenGoneOrUnavailable)
{
    struct Case
    {
        const char *name;
        QList<Answer> answers;
        bool gone;
        int requests;
    };
    const Case cases[] = {
        {"not found, asked again like any failure", {Answer::Status(404)}, true, 6},
        {"false", {Answer::Ok("{\"available\":false}")}, true, 1},
        {"False text", {Answer::Ok("{\"available\":\"False\"}")}, true, 1},
        {"true", {Answer::Ok("{\"available\":true}")}, false, 1},
        {"no member", {Answer::Ok("{}")}, false, 1},
        {"server errors", {Answer::Status(500)}, false, 6},
        {"error then gone", {Answer::Status(500), Answer::Status(404)}, true, 6},
        {"error then available", {Answer::Status(500), Answer::Ok("{\"available\":true}")}, false, 2},
    };
    // The availability request uses both the event's account 7 and its id 42 in the path.
    const WebChannel event(42, "s", "f", 7, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"GET /accounts/7/events/42/availability", c.answers}}));
        EXPECT_EQ(api->IsEventTakenDown(&event), c.gone);
        EXPECT_EQ(s_service->requests().size(), c.requests);
    }
}

// Regression: only each request was bounded, so a silent service held the
// event list for 13 tries in a row (390 s of "Loading") and the other calls
// for every try. A call now ends when its time is spent; what it would ask
// after that is not sent.
TEST_F(APIModuleEventsTest, ASilentOrSlowServiceHoldsACallOnlyForItsTime)
{
    // Each page takes 0.3 s, so within the short time budget only a few requests fit before the
    // call has to end.
    QList<Answer> slowPages;
    for (int i = 0; i < 100; ++i)
        slowPages << Answer::Ok(Page(Ids(1 + 20 * i, 20))).delay(0.3);
    const WebChannel event(42, "s", "f", 7, false);
    struct Case
    {
        const char *name;
        webfake::Routes routes;
        std::function<void(TestAPIModule &)> call;
        int mostRequests;
    };
    const Case cases[] = {
        {"event list, silent",
         {{"/accounts/7/events", {Answer::Action("silence")}}, {"/accounts/7/draft_events", {Answer::Action("silence")}}},
         [](TestAPIModule &a) {
             QList<WebChannel> list;
             QString text;
             int error = 0, status = 0;
             EXPECT_FALSE(a.GetChannels(list, text, error, status));
             EXPECT_EQ(status, -1);
         },
         1},
        {"event list, slow pages without end",
         {{"/accounts/7/events", slowPages}, {"/accounts/7/draft_events", {Answer::Ok(Page({"8"})).delay(0.3)}}},
         [](TestAPIModule &a) {
             QList<WebChannel> list;
             QString text;
             int error = 0, status = 0;
             a.GetChannels(list, text, error, status);
         },
         4},
        {"availability, silent", {{"/accounts/7/events/42/availability", {Answer::Action("silence")}}},
         [&event](TestAPIModule &a) { EXPECT_FALSE(a.IsEventTakenDown(&event)); }, 1},
        {"sign-out, silent", {{"/tokens/ref", {Answer::Action("silence")}}},
         [](TestAPIModule &a) {
             // Sign-out clears the tokens even when the service never answers.
             a.SignOut();
             OAuthData tokens;
             EXPECT_FALSE(a.Tokens(tokens));
         },
         1},
        {"login with a stored token, silent", {{"/refresh/ref", {Answer::Action("silence")}}, {"/tokens", {Answer::Action("silence")}}},
         [](TestAPIModule &a) {
             QString text;
             int code = 0;
             EXPECT_FALSE(a.Authenticate(QStringLiteral("ref"), QStringLiteral("ann"), QStringLiteral("pw"), text, code));
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load(c.routes));
        // Each case gets a fresh logged-in module with the short time budget passed to LoggedIn.
        api = LoggedIn(800);
        c.call(*api);
        const auto requests = s_service->requests();
        // At least the first request is always sent, and never more than the case's limit.
        EXPECT_GE(requests.size(), 1);
        EXPECT_LE(requests.size(), c.mostRequests);
    }
}

// ChannelAlreadyAdded matches on id alone. Id 2 matches even though its names, account and draft
// flag differ, while id 3 does not match even though its other fields equal those of entry 1.
TEST_F(APIModuleEventsTest, ChannelsAreTheSameByIdOnly)
{
    const QList<WebChannel> list{WebChannel(1, "a", "a", 7, false), WebChannel(2, "b", "b", 7, true)};
    const WebChannel same(2, "x", "y", 9, false);
    const WebChannel other(3, "a", "a", 7, false);
    EXPECT_TRUE(APIModule::ChannelAlreadyAdded(list, &same));
    EXPECT_FALSE(APIModule::ChannelAlreadyAdded(list, &other));
}

} // namespace
