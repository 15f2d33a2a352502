#pragma once
// Memory for objects made and deleted at frame rate on several threads
// (level reports, repaint requests): a deleted object's block is kept for
// the next one, so steady traffic allocates nothing. A class uses it from
// its own operator new and delete; blocks of another size (a derived class)
// and blocks beyond the store's room go to the heap. Any thread; one lock
// per class guards its store.

#include <cstddef>
#include <mutex>
#include <new>

template <class T, int Blocks>
class RecycledBlocks
{
public:
    static void *Take(std::size_t size)
    {
        if (size == sizeof(T)) {
            std::lock_guard<std::mutex> hold(Store().lock);
            if (Store().count > 0)
                return Store().blocks[--Store().count];
        }
        return ::operator new(size);
    }

    static void Give(void *block, std::size_t size) noexcept
    {
        if (size == sizeof(T)) {
            std::lock_guard<std::mutex> hold(Store().lock);
            if (Store().count < Blocks) {
                Store().blocks[Store().count++] = block;
                return;
            }
        }
        ::operator delete(block);
    }

private:
    struct Shelf
    {
        std::mutex lock;
        void *blocks[Blocks];
        int count = 0;
    };
    static Shelf &Store()
    {
        static Shelf store;
        return store;
    }
};
