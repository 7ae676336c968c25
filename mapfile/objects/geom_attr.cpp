// Reading and writing one attribute of a map object by its numeric code, and
// the styles of an object by its kind.
#include <cstring>

#include "mapfile/objects/geom.h"

namespace layerio {

namespace {

// memcpy lets out be unaligned; out must hold sizeof(T) bytes. The constant 1 lets each case
// return the call directly as its success.
template <class T>
int Put(void* out, const T& value) {
  std::memcpy(out, &value, sizeof value);
  return 1;
}

// Reads a T from a possibly unaligned caller buffer, which must hold sizeof(T) bytes.
template <class T>
T Take(const void* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

// Points are the bytes after the part headers divided by 8. Headers are multiplied in 64 bits so a
// large part count cannot wrap. Example: 2 parts and a dataSize of 136 give (136 - 56) / 8 = 10. A
// dataSize not above the headers gives 0.
uint32_t PolyPoints(const GeomObject* o) {
  uint64_t headers = uint64_t{kGeomPartSize} * o->u.poly.partCount;
  return o->u.poly.dataSize > headers
             ? static_cast<uint32_t>((o->u.poly.dataSize - headers) / kGeomPointSize)
             : 0;
}

int IsPoly(int kind) { return kind == kGeomPolyline || kind == kGeomRegion; }

// The part of a collection whose centroid stands for the collection.
GeomObject* CentroidPart(const GeomObject* o) {
  const GeomCollectionFields& c = o->u.collection;
  return c.region ? c.region : c.polyline ? c.polyline : c.multipoint;
}

// The value is shifted and masked, so bits beyond the field are dropped. Example: spacing 5
// shifted by 3 is 40, and 40 masked by 0x18 leaves 8, so spacing 1 is stored.
uint32_t SetBits(uint32_t flags, uint32_t mask, uint32_t shift, uint32_t value) {
  return (flags & ~mask) | ((value << shift) & mask);
}

// Reached only for texts with codes 256..288; codes in that range without a case here (266..271,
// 278..287) give 0.
int GetText(const GeomObject* o, int32_t code, void* out) {
  const GeomTextFields& t = o->u.text;
  switch (code) {
    case kAttrTextSpacing:
      return Put(out, uint16_t((t.flags & kTextSpacingMask) >> kTextSpacingShift));
    case kAttrTextJustify:
      return Put(out, uint16_t((t.flags & kTextJustifyMask) >> kTextJustifyShift));
    case kAttrTextLabelLine:
      return Put(out, uint16_t((t.flags & kTextLabelMask) >> kTextLabelShift));
    case kAttrTextFont:
      return Put(out, t.font);
    case kAttrTextHeight:
      return Put(out, t.height);
    case kAttrTextAngle:
      return Put(out, t.angle);
    case kAttrTextString:
      // With no buffer the result is 0. Otherwise length bytes and a zero are written, so out must
      // hold length + 1 bytes.
      if (!o->data) return 0;
      std::memcpy(out, o->data, size_t{t.length});
      static_cast<char*>(out)[t.length] = 0;
      return 1;
    case kAttrTextFrame:
      return Put(out, t.frame);
    case kAttrTextLineEnd:
      return Put(out, t.lineEnd);
    case kAttrTextFlag0:
      return Put(out, uint16_t(t.flags & kTextFlagBit0 ? 1 : 0));
    case kAttrTextFlag8:
      return Put(out, uint16_t(t.flags & kTextFlagBit8 ? 1 : 0));
    case kAttrTextNibble:
      return Put(out, uint16_t((t.flags & kTextNibbleMask) >> kTextNibbleShift));
    case kAttrTextUser:
      return Put(out, t.user);
    case kAttrTextCorners:
      std::memcpy(out, t.corners, sizeof t.corners);
      return 1;
    case kAttrTextFrameCorner:
      return Put(out, IPoint{t.frame.x1, t.frame.y1});
    // The box grows from empty over the four rotated corners, so it bounds the rotated text rather
    // than the unrotated frame.
    case kAttrTextCornerBounds: {
      IRect r;
      IRectSetEmpty(&r);
      for (const IPoint& p : t.corners) IRectAddPoint(&r, &p);
      return Put(out, r);
    }
    case kAttrTextAll:
      return Put(out, t);
    default:
      return 0;
  }
}

int SetText(GeomObject* o, int32_t code, const void* in) {
  GeomTextFields& t = o->u.text;
  switch (code) {
    case kAttrTextSpacing:
      // Spacing, label line and nibble are not range-checked; SetBits keeps only the bits that fit
      // the field.
      t.flags = SetBits(t.flags, kTextSpacingMask, kTextSpacingShift, Take<uint16_t>(in));
      return 1;
    case kAttrTextJustify: {
      uint16_t v = Take<uint16_t>(in);
      // Values above 3 leave the justify bits unchanged, but the result is still 1.
      if (v <= 3) t.flags = SetBits(t.flags, kTextJustifyMask, kTextJustifyShift, v);
      return 1;
    }
    case kAttrTextLabelLine:
      t.flags = SetBits(t.flags, kTextLabelMask, kTextLabelShift, Take<uint16_t>(in));
      return 1;
    case kAttrTextFont:
      t.font = Take<FontStyle>(in);
      return 1;
    case kAttrTextHeight:
      t.height = Take<int32_t>(in);
      return 1;
    case kAttrTextAngle:
      t.angle = Take<int16_t>(in);
      return 1;
    case kAttrTextString:
      // GeomTextSet manages the buffer, so the stored length changes only through this code.
      return GeomTextSet(o, static_cast<const char*>(in));
    case kAttrTextFrame:
      t.frame = Take<IRect>(in);
      return 1;
    case kAttrTextLineEnd:
      t.lineEnd = Take<IPoint>(in);
      return 1;
    case kAttrTextFlag0:
      t.flags = SetBits(t.flags, kTextFlagBit0, 0, Take<uint16_t>(in) ? 1 : 0);
      return 1;
    case kAttrTextFlag8:
      t.flags = SetBits(t.flags, kTextFlagBit8, 8, Take<uint16_t>(in) ? 1 : 0);
      return 1;
    case kAttrTextNibble:
      t.flags = SetBits(t.flags, kTextNibbleMask, kTextNibbleShift, Take<uint16_t>(in));
      return 1;
    case kAttrTextUser:
      t.user = Take<uint16_t>(in);
      return 1;
    case kAttrTextCorners:
      std::memcpy(t.corners, in, sizeof t.corners);
      return 1;
    case kAttrTextFrameCorner: {
      IPoint p = Take<IPoint>(in);
      // Collapses the frame to a zero-size rect at the point.
      IRectSet(&t.frame, p.x, p.y, p.x, p.y);
      return 1;
    }
    case kAttrTextAll: {
      // The length belongs to the text in the buffer, which only attribute
      // 262 changes.
      uint16_t length = t.length;
      t = Take<GeomTextFields>(in);
      t.length = length;
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

// General codes are tried first. Text codes apply only to texts, and 1024 + n only to polylines
// and regions; any other code gives 0 with out untouched.
int GeomObjectGetAttr(const GeomObject* o, int32_t code, void* out) {
  int kind = o->kind;
  switch (code) {
    case kAttrKind:
      return Put(out, o->kind);
    case kAttrPen:
      // Every kind except a point reports a pen, including kinds that have no line or border.
      return kind != kGeomPoint ? Put(out, o->pen) : 0;
    case kAttrBrush:
      return GeomKindHasBrush(kind) ? Put(out, o->brush) : 0;
    case kAttrRow:
      return Put(out, o->row);
    case kAttrBounds:
      return Put(out, o->bounds);
    case kAttrNotEmpty:
      return Put(out, uint16_t(GeomObjectIsEmpty(o) ? 0 : 1));
    case kAttrHasValuesA:
      return Put(out, uint16_t(GeomObjectHasValuesA(o)));
    case kAttrHasValuesB:
      return Put(out, uint16_t(GeomObjectHasValuesB(o)));
    case kAttrSymbol:
      if (kind == kGeomPoint) return Put(out, o->u.point.symbol);
      if (kind == kGeomMultipoint) return Put(out, o->u.multipoint.symbol);
      return 0;
    case kAttrPoint:
      return kind == kGeomPoint ? Put(out, o->u.point.position) : 0;
    case kAttrLine:
      return kind == kGeomLine ? Put(out, o->u.line) : 0;
    case kAttrFrameWindow:
      return kind == kGeomFrame ? Put(out, o->u.frame.window) : 0;
    case kAttrFrameValue:
      return kind == kGeomFrame ? Put(out, o->u.frame.value) : 0;
    case kAttrFrameFill:
      return kind == kGeomFrame ? Put(out, uint16_t(o->u.frame.fill & 1)) : 0;
    case kAttrSmooth:
      return kind == kGeomPolyline ? Put(out, uint16_t(o->u.poly.smooth & 1)) : 0;
    case kAttrPartCount:
      return IsPoly(kind) ? Put(out, o->u.poly.partCount) : 0;
    case kAttrPointsLessParts:
      // Points minus parts. For a region this counts the distinct vertices, since each ring also
      // stores its closing point: one ring of 5 stored points gives 4.
      return IsPoly(kind) ? Put(out, PolyPoints(o) - o->u.poly.partCount) : 0;
    case kAttrCentroid:
      if (IsPoly(kind)) return Put(out, o->u.poly.centroid);
      if (kind == kGeomMultipoint) return Put(out, o->u.multipoint.centroid);
      // The collection answers with the centroid of the part chosen by CentroidPart, asked
      // recursively.
      if (kind == kGeomCollection) {
        const GeomObject* part = CentroidPart(o);
        return part ? GeomObjectGetAttr(part, kAttrCentroid, out) : 0;
      }
      return 0;
    case kAttrPointCount:
      if (IsPoly(kind)) return Put(out, PolyPoints(o));
      if (kind == kGeomMultipoint) return Put(out, o->u.multipoint.pointCount);
      return 0;
    default:
      break;
  }
  if (kind == kGeomText && code >= kAttrTextSpacing && code <= kAttrTextAll) {
    return GetText(o, code, out);
  }
  if (IsPoly(kind) && code >= kAttrPartPoints) {
    // n is at least 0 because code is at least 1024; it is compared in 64 bits against the part
    // count before any header is touched.
    int64_t n = int64_t{code} - kAttrPartPoints;
    if (n >= o->u.poly.partCount) return 0;
    if (!GeomParts(o)) return 0;
    const GeomPart* part = GeomParts(o) + n;
    int32_t count = part->pointCount;
    // Example: a region ring stored as 5 points reports 4.
    if (kind == kGeomRegion && count > 0) --count;  // the closing point
    return Put(out, count);
  }
  return 0;
}

// Only the codes with cases here, and the text range for texts, can be set. Point counts, part
// counts and 1024 + n give 0.
int GeomObjectSetAttr(GeomObject* o, int32_t code, const void* in) {
  int kind = o->kind;
  switch (code) {
    case kAttrKind:
      // The kind changes through GeomObjectReset with useScratch 1, and the result is the reset's.
      return GeomObjectReset(o, Take<uint8_t>(in), 1);
    case kAttrPen:
      if (kind == kGeomPoint) return 0;
      o->pen = Take<PenStyle>(in);
      return 1;
    case kAttrBrush:
      if (!GeomKindHasBrush(kind)) return 0;
      o->brush = Take<BrushStyle>(in);
      return 1;
    case kAttrRow:
      o->row = Take<uint32_t>(in);
      return 1;
    case kAttrBounds:
      // Stored as given; nothing is recomputed from, or checked against, the geometry.
      o->bounds = Take<IRect>(in);
      return 1;
    case kAttrNotEmpty:
    case kAttrHasValuesA:
    case kAttrHasValuesB:
      // These are derived from the object, so writing them is refused.
      return 0;
    case kAttrSymbol:
      if (kind == kGeomPoint) {
        o->u.point.symbol = Take<SymbolStyle>(in);
      } else if (kind == kGeomMultipoint) {
        o->u.multipoint.symbol = Take<SymbolStyle>(in);
      } else {
        return 0;
      }
      return 1;
    case kAttrPoint:
      if (kind != kGeomPoint) return 0;
      o->u.point.position = Take<IPoint>(in);
      return 1;
    case kAttrLine:
      if (kind != kGeomLine) return 0;
      o->u.line = Take<GeomLineFields>(in);
      return 1;
    case kAttrFrameWindow:
      if (kind != kGeomFrame) return 0;
      o->u.frame.window = Take<uint32_t>(in);
      return 1;
    case kAttrFrameValue:
      if (kind != kGeomFrame) return 0;
      o->u.frame.value = Take<uint32_t>(in);
      return 1;
    case kAttrFrameFill:
      if (kind != kGeomFrame) return 0;
      o->u.frame.fill = (o->u.frame.fill & ~1u) | (Take<uint16_t>(in) ? 1u : 0u);
      return 1;
    case kAttrSmooth:
      if (kind != kGeomPolyline) return 0;
      o->u.poly.smooth = (o->u.poly.smooth & ~1u) | (Take<uint16_t>(in) ? 1u : 0u);
      return 1;
    case kAttrCentroid:
      if (IsPoly(kind)) {
        o->u.poly.centroid = Take<IPoint>(in);
      } else if (kind == kGeomMultipoint) {
        o->u.multipoint.centroid = Take<IPoint>(in);
      } else if (kind == kGeomCollection) {
        // Writes reach the same part the read uses, so a read after a write returns the written
        // centroid.
        GeomObject* part = CentroidPart(o);
        return part ? GeomObjectSetAttr(part, kAttrCentroid, in) : 0;
      } else {
        return 0;
      }
      return 1;
    default:
      break;
  }
  if (kind == kGeomText && code >= kAttrTextSpacing && code <= kAttrTextAll) {
    return SetText(o, code, in);
  }
  return 0;
}

// ----- styles by kind -----

namespace {

int HasLinePen(int kind) {
  return kind == kGeomLine || kind == kGeomArc || kind == kGeomPolyline || kind == kGeomText;
}

// The part of a collection that carries a style, or the object itself.
GeomObject* Carrier(GeomObject* target, GeomObject* GeomCollectionFields::*slot) {
  if (target->kind != kGeomCollection) return target;
  return target->u.collection.*slot;
}

}  // namespace

// out may be null, which turns these getters into tests of whether the object carries the style.
int GeomObjectGetLinePen(const GeomObject* object, PenStyle* out) {
  if (HasLinePen(object->kind)) {
    if (out) *out = object->pen;
    return 1;
  }
  if (object->kind == kGeomCollection && object->u.collection.polyline) {
    if (out) *out = object->u.collection.polyline->pen;
    return 1;
  }
  return 0;
}

int GeomObjectGetBorderPen(const GeomObject* object, PenStyle* out) {
  if (GeomKindHasBrush(object->kind)) {
    if (out) *out = object->pen;
    return 1;
  }
  if (object->kind == kGeomCollection && object->u.collection.region) {
    if (out) *out = object->u.collection.region->pen;
    return 1;
  }
  return 0;
}

int GeomObjectGetBrush(const GeomObject* object, BrushStyle* out) {
  if (GeomKindHasBrush(object->kind)) {
    if (out) *out = object->brush;
    return 1;
  }
  if (object->kind == kGeomCollection && object->u.collection.region) {
    if (out) *out = object->u.collection.region->brush;
    return 1;
  }
  return 0;
}

int GeomObjectGetSymbol(const GeomObject* object, SymbolStyle* out) {
  if (object->kind == kGeomPoint) {
    if (out) *out = object->u.point.symbol;
    return 1;
  }
  if (object->kind == kGeomMultipoint) {
    if (out) *out = object->u.multipoint.symbol;
    return 1;
  }
  if (object->kind == kGeomCollection && object->u.collection.multipoint) {
    if (out) *out = object->u.collection.multipoint->u.multipoint.symbol;
    return 1;
  }
  return 0;
}

// The && stops at the first failing step, so a failed brush leaves the pen unchanged. A collection
// sets its region, then its polyline, then its multipoint; a failure returns 0 and keeps the parts
// already changed.
int GeomObjectSetStyle(GeomObject* target, StyleBundle bundle) {
  switch (target->kind) {
    case kGeomRegion:
    case kGeomRect:
    case kGeomRoundRect:
    case kGeomEllipse:
    case kGeomFrame:
      return GeomObjectSetAttr(target, kAttrBrush, &bundle.brush) &&
             GeomObjectSetAttr(target, kAttrPen, &bundle.areaPen);
    case kGeomLine:
    case kGeomArc:
    case kGeomPolyline:
      return GeomObjectSetAttr(target, kAttrPen, &bundle.linePen);
    case kGeomPoint:
    case kGeomMultipoint:
      return GeomObjectSetAttr(target, kAttrSymbol, &bundle.symbol);
    case kGeomText:
      return GeomObjectSetAttr(target, kAttrTextFont, &bundle.font) &&
             GeomObjectSetAttr(target, kAttrPen, &bundle.areaPen);
    case kGeomCollection: {
      GeomCollectionFields& c = target->u.collection;
      if (c.region && !(GeomObjectSetAttr(c.region, kAttrBrush, &bundle.brush) &&
                        GeomObjectSetAttr(c.region, kAttrPen, &bundle.areaPen))) {
        return 0;
      }
      if (c.polyline && !GeomObjectSetAttr(c.polyline, kAttrPen, &bundle.linePen)) return 0;
      if (c.multipoint && !GeomObjectSetAttr(c.multipoint, kAttrSymbol, &bundle.symbol)) {
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// Each step that runs overwrites result, so an earlier failure is hidden by a later success. The
// result is 0 when the source carries none of the styles.
int GeomObjectCopyStyle(GeomObject* target, const GeomObject* source) {
  int result = 0;
  BrushStyle brush;
  PenStyle pen;
  SymbolStyle symbol;
  if (GeomObjectGetBrush(source, &brush)) {
    GeomObject* t = Carrier(target, &GeomCollectionFields::region);
    result = t ? GeomObjectSetAttr(t, kAttrBrush, &brush) : 0;
  }
  if (GeomObjectGetBorderPen(source, &pen)) {
    GeomObject* t = Carrier(target, &GeomCollectionFields::region);
    result = t ? GeomObjectSetAttr(t, kAttrPen, &pen) : 0;
  }
  // The font step succeeds only when the target is a text, and its result is then replaced by that
  // of the pen step.
  if (source->kind == kGeomText) {
    result = GeomObjectSetAttr(target, kAttrTextFont, &source->u.text.font);
    result = GeomObjectSetAttr(target, kAttrPen, &source->pen);
  }
  // Targets with a brush keep their border pen here. Among other targets, only those with a line
  // pen, kinds 11 and 12, or a collection's polyline take the line pen; the rest are skipped with
  // result unchanged.
  if (GeomObjectGetLinePen(source, &pen) && !GeomKindHasBrush(target->kind)) {
    if (target->kind == kGeomCollection) {
      GeomObject* t = target->u.collection.polyline;
      result = t ? GeomObjectSetAttr(t, kAttrPen, &pen) : 0;
    } else if (GeomObjectGetLinePen(target, nullptr) || target->kind == kGeomItems12 ||
               target->kind == kGeomItems24) {
      result = GeomObjectSetAttr(target, kAttrPen, &pen);
    }
  }
  if (GeomObjectGetSymbol(source, &symbol)) {
    GeomObject* t = Carrier(target, &GeomCollectionFields::multipoint);
    result = t ? GeomObjectSetAttr(t, kAttrSymbol, &symbol) : 0;
  }
  return result;
}

}  // namespace layerio
