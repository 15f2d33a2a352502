#pragma once
// A node that records every command reaching it, in arrival order: its type
// id and, for the command classes a test watches, the payload fields the
// test asks for. Commands may arrive on any thread; the record is guarded by
// one lock, which the readers take too.
//
//   recorder->Watch<TestCmd>([](const TestCmd &c) { return Fields{c.m_kind}; });
//   root->addCommandTarget(recorder);
//   ...
//   EXPECT_EQ(recorder->fieldsOf<TestCmd>(), (std::vector<Fields>{{3}, {2}}));

#include "Control/Command.h"
#include "Control/CommandTarget.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class CommandRecorder : public CommandTarget
{
public:
    using Fields = std::vector<long long>;
    struct Entry
    {
        int type;
        Fields fields; // empty unless the type is watched
    };

    explicit CommandRecorder(const char *name = "CommandRecorder") : CommandTarget(nullptr, name, false) {}

    // From now on, records fields(cmd) with every command of class C.
    template <class C>
    void Watch(std::function<Fields(const C &)> fields)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_watchers[C::kType] = [fields](const Command &cmd) { return fields(static_cast<const C &>(cmd)); };
    }

    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry entry{cmd->type(), {}};
        const auto watcher = m_watchers.find(cmd->type());
        if (watcher != m_watchers.end())
            entry.fields = watcher->second(*cmd);
        m_entries.push_back(std::move(entry));
    }

    // The type ids, in arrival order.
    std::vector<int> types() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<int> out;
        for (const Entry &e : m_entries)
            out.push_back(e.type);
        return out;
    }

    // The recorded fields of every command of class C, in arrival order.
    template <class C>
    std::vector<Fields> fieldsOf() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<Fields> out;
        for (const Entry &e : m_entries)
            if (e.type == C::kType)
                out.push_back(e.fields);
        return out;
    }

    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.clear();
    }

private:
    mutable std::mutex m_lock;
    std::map<int, std::function<Fields(const Command &)>> m_watchers; // guarded by m_lock
    std::vector<Entry> m_entries;                                      // guarded by m_lock
};
