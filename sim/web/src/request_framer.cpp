/*
 * Finds the end of one HTTP request with a state machine whose phase, position and counters
 * persist between calls to scan(). Body bytes are skipped by count; everything else is taken a
 * line at a time, with header and chunk-size lines setting how much body is still due. A broken
 * rule or limit goes through refuse(), which is final, because scanning goes on only while the
 * state asks for more. The caller must keep the earlier bytes at the front of the buffer, since
 * the position counts from the request's first byte.
 */
#include "request_framer.hpp"

#include <algorithm>
#include <cctype>

namespace pigd::sim {

namespace {

// A chunk-size line and a trailer are short in any real request.
constexpr size_t kChunkLineBytes = 1024;
constexpr size_t kTrailerBytes = 4096;

std::string lowered(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  // Text of nothing but blanks is answered before the substr, which would throw when started at
  // npos.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Returns the new state so that scan() can refuse and leave in one statement; the void helpers
// drop it, and the loop in scan() then stops on state_.
RequestFramer::State RequestFramer::refuse(int status, std::string reason) {
  status_ = status;
  reason_ = std::move(reason);
  return state_ = State::kRefused;
}

void RequestFramer::take_header(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;  // the server's own parser refuses it
  const std::string name = lowered(trimmed(line.substr(0, colon)));
  const std::string value = trimmed(line.substr(colon + 1));
  if (name == "content-length") {
    // A second Content-Length is refused even if it repeats the first. Allowing digits only rules
    // out signs, and 18 of them at most keep stoull from overflowing and throwing.
    if (has_length_ || value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
      refuse(400, "a bad Content-Length");
      return;
    }
    has_length_ = true;
    remaining_ = size_t(std::stoull(value));
    if (remaining_ > limits_.body_bytes) refuse(413, "the request is too large");
  } else if (name == "transfer-encoding") {
    if (lowered(value) != "chunked") {
      refuse(400, "only chunked transfer coding is taken");
      return;
    }
    chunked_ = true;
  } else if (name == "expect") {
    expects_continue_ = lowered(value) == "100-continue";
  }
}

void RequestFramer::take_chunk_size(const std::string& line) {
  const std::string digits = trimmed(line.substr(0, line.find(';')));
  // Eight hex digits reach at most FFFFFFFF, which stoul can hold even where long has 32 bits. A
  // chunk extension has been cut off already: "1a;x=y" gives 26.
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    refuse(400, "a bad chunk size");
    return;
  }
  remaining_ = size_t(std::stoul(digits, nullptr, 16));
  // The limit is on the sum of the chunks and is checked on the announced size, before the data
  // comes. With a limit of 4096, chunks of 800 and 801 (hex) make 2048 + 2049 = 4097 and are
  // refused at the second size line.
  if (body_ + remaining_ > limits_.body_bytes) {
    refuse(413, "the request is too large");
    return;
  }
  body_ += remaining_;
  phase_ = remaining_ == 0 ? Phase::kTrailer : Phase::kChunkData;
}

RequestFramer::State RequestFramer::scan(const std::string& bytes) {
  while (state_ == State::kNeedMore && pos_ < bytes.size()) {
    if (phase_ == Phase::kFixedBody || phase_ == Phase::kChunkData) {
      // With 10 bytes due and 4 in the buffer, this takes 4, leaves remaining_ at 6 and waits for
      // the next call.
      const size_t take = std::min(remaining_, bytes.size() - pos_);
      pos_ += take;
      remaining_ -= take;
      if (remaining_ > 0) break;
      if (phase_ == Phase::kFixedBody) {
        phase_ = Phase::kDone;
      } else {
        phase_ = Phase::kChunkEnd;
      }
      continue;
    }
    const size_t newline = bytes.find('\n', pos_);
    // Counts the line so far even when its newline has not come, so an endless line is refused at
    // its limit and not waited for.
    const size_t partial = (newline == std::string::npos ? bytes.size() : newline + 1) - pos_;
    if (phase_ == Phase::kHead && pos_ + partial > limits_.head_bytes)
      return refuse(lines_ == 0 ? 414 : 431, lines_ == 0 ? "the address is too long" : "the request's headers are too large");
    if ((phase_ == Phase::kChunkSize || phase_ == Phase::kChunkEnd) && partial > kChunkLineBytes)
      return refuse(400, "a bad chunk");
    if (phase_ == Phase::kTrailer && trailer_bytes_ + partial > kTrailerBytes)
      return refuse(431, "the request's trailer is too large");
    if (newline == std::string::npos) break;
    std::string line = bytes.substr(pos_, newline - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = newline + 1;
    switch (phase_) {
      case Phase::kHead:
        if (line.empty() && lines_ > 0) {
          // Judged only at the blank line because the two headers may come in either order, and
          // each would put the request's end in a different place.
          if (chunked_ && has_length_) return refuse(400, "both Content-Length and chunked");
          phase_ = chunked_ ? Phase::kChunkSize : remaining_ > 0 ? Phase::kFixedBody : Phase::kDone;
          break;
        }
        // The request line is counted as 0, so with a limit of 64 the 64th header passes and the
        // 65th is refused.
        if (lines_++ > limits_.header_count) return refuse(431, "too many request headers");
        if (lines_ > 1) take_header(line);
        break;
      case Phase::kChunkSize:
        take_chunk_size(line);
        break;
      case Phase::kChunkEnd:
        if (!line.empty()) return refuse(400, "a bad chunk");
        phase_ = Phase::kChunkSize;
        break;
      case Phase::kTrailer:
        trailer_bytes_ += line.size() + 2;
        if (line.empty()) phase_ = Phase::kDone;
        break;
      default:
        break;
    }
  }
  if (state_ == State::kNeedMore && phase_ == Phase::kDone) state_ = State::kComplete;
  return state_;
}

}  // namespace pigd::sim
