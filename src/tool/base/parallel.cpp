#include "tool/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace sovrelin::tool {

namespace {

using PartWork = std::function<void(std::size_t, std::size_t)>;

// One call of RunParts: its parts are taken in turn from Next by whichever
// thread is free, so a thread the system holds back delays only the part it
// has, not a share fixed in advance.
struct Job {
    const PartWork* Work = nullptr;
    std::size_t Parts = 0;
    std::atomic<std::size_t> Next{0};
    std::atomic<bool> Failed{false};
    std::mutex ErrorLock;
    std::exception_ptr Error;
    std::size_t ErrorPart = 0;
};

void Take(Job& job, std::size_t thread)
{
    for (;;) {
        const std::size_t part = job.Next.fetch_add(1, std::memory_order_relaxed);
        if (part >= job.Parts || job.Failed.load(std::memory_order_relaxed)) {
            return;
        }
        try {
            (*job.Work)(part, thread);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(job.ErrorLock);
            if (!job.Error || part < job.ErrorPart) {
                job.Error = std::current_exception();
                job.ErrorPart = part;
            }
            job.Failed.store(true, std::memory_order_relaxed);
        }
    }
}

// The threads beside the caller's, started when first needed and kept
// until the process ends: each waits for a job, takes its parts, and waits
// again.
struct Pool {
    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Done;
    std::size_t Started = 0;
    std::uint64_t Generation = 0;
    Job* Current = nullptr;
    std::size_t Wanted = 0;  // the workers that take part in the current job
    std::size_t Busy = 0;    // of those, the ones not finished yet
};

// Never destroyed: its threads outlive main and end with the process.
Pool& ThePool()
{
    static Pool* const pool = new Pool;
    return *pool;
}

// Set on a thread while it runs parts: a stage inside a part runs its own
// parts on that thread, as the pool serves one job at a time.
thread_local bool inPart = false;

// What a worker starts with: it knows the generation before its first job,
// which is announced while it starts.
struct WorkerStart {
    Pool* Serving;
    std::size_t Worker;
    std::uint64_t Seen;
};

void Serve(void* given)
{
    const WorkerStart start = *static_cast<WorkerStart*>(given);
    delete static_cast<WorkerStart*>(given);
    Pool& pool = *start.Serving;
    const std::size_t worker = start.Worker;
    std::uint64_t seen = start.Seen;
    inPart = true;
    std::unique_lock<std::mutex> lock(pool.Lock);
    for (;;) {
        pool.Wake.wait(lock, [&] { return pool.Generation != seen; });
        seen = pool.Generation;
        if (worker >= pool.Wanted) {
            continue;
        }
        Job* const job = pool.Current;
        lock.unlock();
        Take(*job, worker + 1);
        lock.lock();
        if (--pool.Busy == 0) {
            pool.Done.notify_all();
        }
    }
}

}  // namespace

std::size_t DefaultThreads() { return std::clamp<std::size_t>(platform::UsableProcessors(), 1, MostThreads); }

std::size_t ThreadsFor(std::size_t jobs, std::size_t pixels)
{
    return pixels < FewestPixelsForThreads
               ? 1
               : std::clamp<std::size_t>(jobs == 0 ? DefaultThreads() : jobs, 1, MostThreads);
}

void RunParts(std::size_t threads, std::size_t parts, const PartWork& work)
{
    threads = std::min(std::clamp<std::size_t>(threads, 1, MostThreads), parts);
    if (threads <= 1 || inPart) {
        for (std::size_t part = 0; part < parts; ++part) {
            work(part, 0);
        }
        return;
    }
    Pool& pool = ThePool();
    Job job;
    job.Work = &work;
    job.Parts = parts;
    {
        std::unique_lock<std::mutex> lock(pool.Lock);
        // Where the system gives no more threads, the parts go to those there
        // are: the results are the same.
        while (pool.Started < threads - 1) {
            auto* const start = new (std::nothrow) WorkerStart{&pool, pool.Started, pool.Generation};
            if (start == nullptr || !platform::StartThread(Serve, start)) {
                delete start;
                break;
            }
            ++pool.Started;
        }
        threads = std::min(threads, pool.Started + 1);
        pool.Current = &job;
        pool.Wanted = threads - 1;
        pool.Busy = threads - 1;
        ++pool.Generation;
    }
    pool.Wake.notify_all();
    inPart = true;
    Take(job, 0);
    inPart = false;
    {
        std::unique_lock<std::mutex> lock(pool.Lock);
        pool.Done.wait(lock, [&] { return pool.Busy == 0; });
        pool.Current = nullptr;
    }
    if (job.Error) {
        std::rethrow_exception(job.Error);
    }
}

void RunRanges(std::size_t threads, std::size_t count, std::size_t grain,
               const std::function<void(std::size_t begin, std::size_t end, std::size_t thread)>& work)
{
    grain = std::max<std::size_t>(grain, 1);
    RunParts(threads, RangesOf(count, grain), [&](std::size_t part, std::size_t thread) {
        const std::size_t begin = part * grain;
        work(begin, std::min(count, begin + grain), thread);
    });
}

}  // namespace sovrelin::tool
