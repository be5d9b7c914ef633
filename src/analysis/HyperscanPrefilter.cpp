// The prefilter on Hyperscan: all patterns as literals in one block-mode database compiled for
// this CPU, each reported once per scan.
#ifdef TARN_HAVE_HYPERSCAN
#include <hs/hs.h>

#include <stdexcept>

#include "analysis/ContentPrefilter.h"

namespace tarn {
namespace {

class THyperscanScratch : public TPrefilterScratch {
 public:
  explicit THyperscanScratch(hs_scratch_t* s) : scratch(s) {}
  ~THyperscanScratch() override { hs_free_scratch(scratch); }
  hs_scratch_t* scratch;
};

int OnMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int, void* ctx) {
  static_cast<std::vector<uint32_t>*>(ctx)->push_back(id);
  return 0;
}

class THyperscanPrefilter : public TContentPrefilter {
 public:
  explicit THyperscanPrefilter(const std::vector<TPrefilterPattern>& patterns) {
    if (patterns.empty()) return;
    std::vector<const char*> expressions;
    std::vector<size_t> lengths;
    std::vector<unsigned> flags, ids;
    for (size_t i = 0; i < patterns.size(); ++i) {
      expressions.push_back(patterns[i].Bytes.data());
      lengths.push_back(patterns[i].Bytes.size());
      flags.push_back(HS_FLAG_SINGLEMATCH | (patterns[i].Caseless ? HS_FLAG_CASELESS : 0u));
      ids.push_back(static_cast<unsigned>(i));
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned>(patterns.size()), HS_MODE_BLOCK, nullptr, &db_,
                             &error) != HS_SUCCESS) {
      const std::string message = error && error->message ? error->message : "unknown error";
      hs_free_compile_error(error);
      throw std::runtime_error("content pattern database: " + message);
    }
    if (hs_alloc_scratch(db_, &prototype_) != HS_SUCCESS) {
      hs_free_database(db_);
      throw std::runtime_error("content pattern database: no scratch memory");
    }
  }
  ~THyperscanPrefilter() override {
    hs_free_scratch(prototype_);
    hs_free_database(db_);
  }
  THyperscanPrefilter(const THyperscanPrefilter&) = delete;
  THyperscanPrefilter& operator=(const THyperscanPrefilter&) = delete;

  std::unique_ptr<TPrefilterScratch> NewScratch() const override {
    hs_scratch_t* s = nullptr;
    if (prototype_ && hs_clone_scratch(prototype_, &s) != HS_SUCCESS)
      throw std::runtime_error("content pattern database: no scratch memory");
    return std::make_unique<THyperscanScratch>(s);
  }

  void Scan(std::string_view content, TPrefilterScratch& scratch,
            std::vector<uint32_t>& found) const override {
    if (!db_ || content.empty()) return;
    hs_scan(db_, content.data(), static_cast<unsigned>(content.size()), 0,
            static_cast<THyperscanScratch&>(scratch).scratch, OnMatch, &found);
  }

  const char* Name() const override { return "hyperscan"; }

 private:
  hs_database_t* db_ = nullptr;
  hs_scratch_t* prototype_ = nullptr;
};

}  // namespace

std::unique_ptr<TContentPrefilter> MakeHyperscanPrefilter(
    const std::vector<TPrefilterPattern>& patterns) {
  return std::make_unique<THyperscanPrefilter>(patterns);
}

}  // namespace tarn
#endif
