#pragma once

// A pipe that hands work items from one thread to another in order, the way a
// DAW reads audio ahead of a pass and writes rendered audio behind it. A fixed
// set of items circulates: the sending side acquires an empty one, fills it and
// sends it; the receiving side receives it, uses it and recycles it. Both sides
// block while there is nothing for them, so no item is ever allocated mid-pass.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tv::testhost
{

template <typename Item>
class Pipe
{
public:
    explicit Pipe (int numItems)
    {
        for (int i = 0; i < numItems; ++i)
        {
            items.push_back (std::make_unique<Item>());
            empty.push_back (items.back().get());
        }
    }

    // An empty item to fill; null once the pipe is closed.
    Item* acquire()   { return take (empty); }

    void send (Item* item)   { give (full, item); }

    // The next filled item, in the order sent; null once the pipe is closed and drained.
    Item* receive()   { return take (full, true); }

    void recycle (Item* item)   { give (empty, item); }

    // Wakes both sides: the sender gets no more items, the receiver what is left.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            closed = true;
        }
        changed.notify_all();
    }

private:
    Item* take (std::deque<Item*>& queue, bool drainAfterClose = false)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&] { return closed || ! queue.empty(); });
        if (queue.empty() || (closed && ! drainAfterClose))
            return nullptr;
        Item* item = queue.front();
        queue.pop_front();
        return item;
    }

    void give (std::deque<Item*>& queue, Item* item)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            queue.push_back (item);
        }
        changed.notify_all();
    }

    std::vector<std::unique_ptr<Item>> items;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item*> empty, full;
    bool closed = false;
};

} // namespace tv::testhost
