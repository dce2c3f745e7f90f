// The kernels of one level, made from every algorithm over the level's primitive set. Included
// by each level translation unit (level_<level>.cpp) inside its target region, after the
// primitive set, so each algorithm is compiled once per level for that level's instructions.
// Everything here is in an unnamed namespace: no two levels share a compiled function.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_LEVEL_H
#define OSTREL_DETAIL_SIMD_LEVEL_H

#include "detail/base64/blocks.h"
#include "detail/imf/delimiter.h"
#include "detail/json/compaction.h"
#include "detail/json/container_end.h"
#include "detail/json/member_walk.h"
#include "detail/json/pretty.h"
#include "detail/json/string_masks.h"
#include "detail/json/whitespace.h"
#include "detail/simd/kernels.h"
#include "detail/simd/primitives.h"
#include "detail/text/header_lines.h"

namespace ostrel::detail::simd {
namespace {

template <BlockPrimitives P>
constexpr LevelKernels levelKernels(Level level) {
  return LevelKernels{
      level,
      json::Kernels{&json::stringEnd<P>, &json::containerEnd<P>, &json::whitespaceEnd<P>,
                    &json::countCompact<P>, &json::compactInto<P>, &json::findMember<P>,
                    &json::findCheckedMember<P>, &json::renderedSize<P>, &json::renderInto<P>,
                    &json::escapedEnd<P>},
      text::LineKernels{&text::scanFields<P>, &text::scanTokenFields<P>, &text::nameEnd<P>,
                        &text::valueStop<P>},
      &imf::findDelimiter<P>,
      base64::blockCodec<P>(),
  };
}

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_LEVEL_H
