-- Makes the demo game's assets: small pixel-art PNG images, the hero's skeleton and atlas
-- (docs/skeleton-format.md), WAV clips and the map grid (docs/world.md). Everything is drawn by
-- code here, so the committed files can be made again:
--
--   skald lua demo/tools/make-assets.lua demo
--
-- writes under demo/content (the game's bundles) and demo/served (files the demo's resource
-- server offers beside release 2). The output is the same on every run.

local root = arg[1] or 'demo'

-- ---------------------------------------------------------------------------------------------
-- Files: written to a temporary name beside the target, then renamed.

local function write_file(path, bytes)
  local tmp = path .. '.tmp'
  local f = assert(io.open(tmp, 'wb'))
  assert(f:write(bytes))
  assert(f:flush())
  f:close()
  os.remove(path)
  assert(os.rename(tmp, path))
  print(string.format('%-46s %6d bytes', path, #bytes))
end

-- ---------------------------------------------------------------------------------------------
-- PNG: 8-bit RGBA, zlib with fixed-Huffman deflate; the only matches looked for repeat the pixel
-- before or the row above, which is what flat pixel art is made of.

local crc_table = {}
for i = 0, 255 do
  local c = i
  for _ = 1, 8 do
    if c & 1 == 1 then c = 0xEDB88320 ~ (c >> 1) else c = c >> 1 end
  end
  crc_table[i] = c
end
local function crc32(s)
  local c = 0xFFFFFFFF
  for i = 1, #s do c = crc_table[(c ~ s:byte(i)) & 0xFF] ~ (c >> 8) end
  return c ~ 0xFFFFFFFF
end
local function adler32(s)
  local a, b = 1, 0
  for i = 1, #s do
    a = (a + s:byte(i)) % 65521
    b = (b + a) % 65521
  end
  return (b << 16) | a
end

local function bit_writer()
  local out, acc, n = {}, 0, 0
  local w = {}
  function w.bits(value, count) -- least significant bit first
    acc = acc | (value << n)
    n = n + count
    while n >= 8 do
      out[#out + 1] = string.char(acc & 0xFF)
      acc = acc >> 8
      n = n - 8
    end
  end
  function w.code(code, count) -- Huffman codes go most significant bit first
    local r = 0
    for i = 0, count - 1 do r = r | (((code >> i) & 1) << (count - 1 - i)) end
    w.bits(r, count)
  end
  function w.finish()
    if n > 0 then out[#out + 1] = string.char(acc & 0xFF) end
    return table.concat(out)
  end
  return w
end

local LEN_BASE = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
                   99, 115, 131, 163, 195, 227, 258 }
local LEN_EXTRA = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5,
                    5, 0 }
local DIST_BASE = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 }
local DIST_EXTRA = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11,
                     11, 12, 12, 13, 13 }

local function literal(w, v)
  if v < 144 then w.code(0x30 + v, 8)
  elseif v < 256 then w.code(0x190 + v - 144, 9)
  elseif v < 280 then w.code(v - 256, 7)
  else w.code(0xC0 + v - 280, 8) end
end

local function match(w, length, distance)
  local i = #LEN_BASE
  while LEN_BASE[i] > length do i = i - 1 end
  literal(w, 256 + i)
  w.bits(length - LEN_BASE[i], LEN_EXTRA[i])
  local d = #DIST_BASE
  while DIST_BASE[d] > distance do d = d - 1 end
  w.code(d - 1, 5)
  w.bits(distance - DIST_BASE[d], DIST_EXTRA[d])
end

local function deflate(data, distances)
  local w = bit_writer()
  w.bits(1, 1) -- the last block
  w.bits(1, 2) -- fixed codes
  local i, n = 1, #data
  while i <= n do
    local best, best_d = 0, 0
    for _, d in ipairs(distances) do
      if i - d >= 1 then
        local l = 0
        while l < 258 and i + l <= n and data:byte(i + l) == data:byte(i + l - d) do l = l + 1 end
        if l > best then best, best_d = l, d end
      end
    end
    if best >= 3 then
      match(w, best, best_d)
      i = i + best
    else
      literal(w, data:byte(i))
      i = i + 1
    end
  end
  literal(w, 256)
  return w.finish()
end

local function chunk(kind, body)
  return string.pack('>I4', #body) .. kind .. body .. string.pack('>I4', crc32(kind .. body))
end

-- An image: width, height and a pixel table (index y * width + x + 1, rows top to bottom,
-- each {r, g, b, a} in 0 .. 255).
local function new_image(w, h, fill)
  local img = { w = w, h = h, px = {} }
  for i = 1, w * h do img.px[i] = fill or { 0, 0, 0, 0 } end
  return img
end
local function set(img, x, y, c)
  x, y = math.floor(x), math.floor(y)
  if x >= 0 and y >= 0 and x < img.w and y < img.h then img.px[y * img.w + x + 1] = c end
end
local function get(img, x, y)
  return img.px[y * img.w + x + 1]
end
local function rect(img, x, y, w, h, c)
  for j = y, y + h - 1 do
    for i = x, x + w - 1 do set(img, i, j, c) end
  end
end
local function disc(img, cx, cy, r, c)
  for y = math.floor(cy - r), math.ceil(cy + r) do
    for x = math.floor(cx - r), math.ceil(cx + r) do
      local dx, dy = x + 0.5 - cx, y + 0.5 - cy
      if dx * dx + dy * dy <= r * r then set(img, x, y, c) end
    end
  end
end

local function encode_png(img)
  local rows = {}
  for y = 0, img.h - 1 do
    local row = { '\0' } -- filter: none
    for x = 0, img.w - 1 do
      local p = get(img, x, y)
      row[#row + 1] = string.char(p[1], p[2], p[3], p[4])
    end
    rows[#rows + 1] = table.concat(row)
  end
  local raw = table.concat(rows)
  local zlib = '\x78\x01' .. deflate(raw, { 4, img.w * 4 + 1 }) .. string.pack('>I4', adler32(raw))
  return '\x89PNG\r\n\x1a\n' ..
      chunk('IHDR', string.pack('>I4I4BBBBB', img.w, img.h, 8, 6, 0, 0, 0)) ..
      chunk('IDAT', zlib) .. chunk('IEND', '')
end

local function write_png(path, img)
  write_file(path, encode_png(img))
end

-- A small deterministic generator, so that "random" details are the same on every run.
local seed = 12345
local function rand(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n
end

local function rgb(r, g, b, a) return { r, g, b, a or 255 } end
local function mix(c1, c2, t)
  return { math.floor(c1[1] + (c2[1] - c1[1]) * t + 0.5), math.floor(c1[2] + (c2[2] - c1[2]) * t + 0.5),
           math.floor(c1[3] + (c2[3] - c1[3]) * t + 0.5), 255 }
end

-- A 5-line pixel font for the few words the pictures carry: rows top to bottom, "/" between.
local FONT = {
  N = '1001/1101/1011/1001/1001', E = '111/100/110/100/111', W = '10001/10001/10101/10101/01010',
  S = '111/100/111/001/111', R = '110/101/110/101/101', ['2'] = '111/001/111/100/111',
  ['!'] = '1/1/1/0/1', [' '] = '00/00/00/00/00',
}
local function text(img, x, y, s, c, scale)
  scale = scale or 1
  for k = 1, #s do
    local rows = {}
    for row in (FONT[s:sub(k, k)] or FONT[' ']):gmatch('[01]+') do rows[#rows + 1] = row end
    for j, row in ipairs(rows) do
      for i = 1, #row do
        if row:sub(i, i) == '1' then rect(img, x + (i - 1) * scale, y + (j - 1) * scale, scale, scale, c) end
      end
    end
    x = x + (#rows[1] + 1) * scale
  end
end

-- ---------------------------------------------------------------------------------------------
-- The world.

local SKY_TOP, SKY_LOW = rgb(46, 78, 150), rgb(246, 178, 122)

local function background()
  -- 100 x 36 pixels at 5 a unit: 20 x 7.2 units behind a 32-unit scene.
  local img = new_image(100, 36)
  for y = 0, 35 do
    local c = mix(SKY_TOP, SKY_LOW, y / 35)
    rect(img, 0, y, 100, 1, c)
  end
  disc(img, 72, 12, 5, rgb(255, 236, 170))
  local far, near = rgb(92, 76, 128), rgb(56, 96, 104)
  for x = 0, 99 do
    local h1 = 14 + math.floor(6 * math.sin(x / 9) + 3 * math.sin(x / 3.7 + 1))
    rect(img, x, 36 - h1, 1, h1, far)
    local h2 = 7 + math.floor(3 * math.sin(x / 6 + 2) + 2 * math.sin(x / 2.3))
    rect(img, x, 36 - h2, 1, h2, near)
  end
  return img
end

local function foreground()
  -- 400 x 8 pixels at 8 a unit: a 50-unit strip of grass and bushes in front of everything.
  local img = new_image(400, 8)
  local dark, light = rgb(22, 62, 34), rgb(40, 100, 48)
  for x = 0, 399 do
    local h = 1 + rand(3)
    if x % 37 < 9 then h = 5 + math.floor(3 * math.sin((x % 37) / 8 * math.pi)) end
    rect(img, x, 8 - h, 1, h, (x % 5 == 0) and light or dark)
  end
  return img
end

local function ground_tile()
  local img = new_image(8, 8, rgb(122, 82, 52))
  rect(img, 0, 0, 8, 2, rgb(92, 172, 64))
  set(img, 1, 2, rgb(92, 172, 64))
  set(img, 5, 2, rgb(92, 172, 64))
  for _, p in ipairs({ { 2, 4 }, { 6, 5 }, { 3, 6 }, { 0, 7 }, { 5, 7 } }) do
    set(img, p[1], p[2], rgb(96, 62, 40))
  end
  return img
end

local function stone_tile()
  local img = new_image(8, 8, rgb(136, 136, 156))
  rect(img, 0, 7, 8, 1, rgb(92, 92, 112))
  rect(img, 7, 0, 1, 8, rgb(92, 92, 112))
  rect(img, 0, 0, 8, 1, rgb(176, 176, 196))
  rect(img, 0, 3, 7, 1, rgb(110, 110, 130))
  return img
end

local function bat()
  local img = new_image(14, 8)
  local body, wing = rgb(112, 48, 148), rgb(150, 80, 190)
  rect(img, 5, 2, 4, 5, body)
  for i = 0, 4 do
    rect(img, 4 - i, 1 + (i // 2), 1, 3, wing)
    rect(img, 9 + i, 1 + (i // 2), 1, 3, wing)
  end
  set(img, 6, 3, rgb(255, 230, 60))
  set(img, 7, 3, rgb(255, 230, 60))
  return img
end

-- ---------------------------------------------------------------------------------------------
-- The hero: one atlas page, a skeleton with a default skin, the template skin "boy" with the
-- weapon, and three animations.

local P = 6 -- skeleton units per texture pixel

local REGIONS = {
  { name = 'head', x = 0, y = 0, width = 8, height = 8 },
  { name = 'body', x = 8, y = 0, width = 8, height = 9 },
  { name = 'leg', x = 16, y = 0, width = 3, height = 7 },
  { name = 'arm', x = 19, y = 0, width = 3, height = 7 },
  { name = 'gun', x = 22, y = 0, width = 8, height = 4 },
}

local function hero_page()
  local img = new_image(32, 16)
  local skin, hair, tunic, belt = rgb(240, 198, 160), rgb(86, 52, 30), rgb(40, 92, 204), rgb(70, 40, 20)
  -- head (0, 0) 8 x 8, facing right
  rect(img, 1, 1, 6, 7, skin)
  rect(img, 0, 0, 8, 3, hair)
  rect(img, 0, 3, 2, 3, hair)
  set(img, 5, 4, rgb(20, 20, 40))
  rect(img, 4, 6, 3, 1, rgb(190, 120, 110))
  -- body (8, 0) 8 x 9
  rect(img, 8, 0, 8, 9, tunic)
  rect(img, 8, 6, 8, 1, belt)
  set(img, 12, 6, rgb(240, 200, 60))
  rect(img, 8, 0, 8, 1, rgb(60, 120, 230))
  -- leg (16, 0) 3 x 7
  rect(img, 16, 0, 3, 5, rgb(52, 52, 74))
  rect(img, 16, 5, 3, 2, rgb(100, 60, 30))
  -- arm (19, 0) 3 x 7
  rect(img, 19, 0, 3, 5, tunic)
  rect(img, 19, 5, 3, 2, skin)
  -- gun (22, 0) 8 x 4: a plain grey pistol
  rect(img, 22, 0, 8, 2, rgb(150, 150, 164))
  rect(img, 23, 2, 2, 2, rgb(90, 90, 100))
  set(img, 29, 0, rgb(60, 60, 70))
  return img
end

local function blaster()
  -- The new weapon, drawn at skeleton resolution (P units a pixel of the hero's page): a picture
  -- given to the gun slot is as many skeleton units wide as it has pixels. 8 x 4 pixels of
  -- design, orange with a glowing muzzle.
  local img = new_image(8 * P, 4 * P)
  local function r(x, y, w, h, c) rect(img, x * P, y * P, w * P, h * P, c) end
  r(0, 0, 7, 2, rgb(255, 136, 24))
  r(1, 2, 2, 2, rgb(170, 70, 20))
  r(7, 0, 1, 2, rgb(255, 250, 120))
  r(3, 0, 1, 1, rgb(255, 220, 80))
  return img
end

local function json_value(v, indent)
  indent = indent or ''
  local t = type(v)
  if t == 'number' then
    if math.type(v) == 'integer' then return tostring(v) end
    return string.format('%.4g', v)
  elseif t == 'string' then
    return '"' .. v .. '"'
  elseif t == 'boolean' then
    return tostring(v)
  end
  local inner = indent .. '  '
  if #v > 0 or next(v) == nil then
    local simple = true
    for _, e in ipairs(v) do
      if type(e) == 'table' then simple = false end
    end
    local parts = {}
    for _, e in ipairs(v) do parts[#parts + 1] = json_value(e, inner) end
    if simple then return '[' .. table.concat(parts, ', ') .. ']' end
    return '[\n' .. inner .. table.concat(parts, ',\n' .. inner) .. '\n' .. indent .. ']'
  end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    local oa, ob = (v.__order or {})[a] or 1000, (v.__order or {})[b] or 1000
    if oa ~= ob then return oa < ob end
    return a < b
  end)
  local parts = {}
  for _, k in ipairs(keys) do
    if k ~= '__order' then parts[#parts + 1] = '"' .. k .. '": ' .. json_value(v[k], inner) end
  end
  return '{\n' .. inner .. table.concat(parts, ',\n' .. inner) .. '\n' .. indent .. '}'
end

local function ordered(t, order)
  local o = {}
  for i, k in ipairs(order) do o[k] = i end
  t.__order = o
  return t
end

local function hero_atlas()
  return json_value({ pages = { ordered({ name = 'hero.png', regions = REGIONS }, { 'name', 'regions' }) } }) .. '\n'
end

local function keys(list)
  local out = {}
  for _, k in ipairs(list) do
    local key = { time = k[1] }
    if k.value then key.value = k.value else key.x, key.y = k.x, k.y end
    out[#out + 1] = ordered(key, { 'time', 'value', 'x', 'y' })
  end
  return out
end

local function hero_skeleton()
  local function region(w, h, x, y)
    return ordered({ type = 'region', x = x or 0, y = y or 0, width = w * P, height = h * P },
      { 'type', 'x', 'y', 'width', 'height' })
  end
  local skeleton = {
    bones = {
      ordered({ name = 'root' }, { 'name' }),
      ordered({ name = 'hip', parent = 'root', x = 0, y = 7 * P }, { 'name', 'parent', 'x', 'y' }),
      ordered({ name = 'torso', parent = 'hip' }, { 'name', 'parent' }),
      ordered({ name = 'head', parent = 'torso', x = 0, y = 9 * P }, { 'name', 'parent', 'x', 'y' }),
      ordered({ name = 'leg_back', parent = 'hip', x = -2 * P, y = 0 }, { 'name', 'parent', 'x', 'y' }),
      ordered({ name = 'leg_front', parent = 'hip', x = 2 * P, y = 0 }, { 'name', 'parent', 'x', 'y' }),
      ordered({ name = 'arm', parent = 'torso', x = 1 * P, y = 8 * P }, { 'name', 'parent', 'x', 'y' }),
      ordered({ name = 'hand', parent = 'arm', x = 0, y = -6 * P }, { 'name', 'parent', 'x', 'y' }),
    },
    slots = {
      ordered({ name = 'leg_back', bone = 'leg_back', attachment = 'leg', color = 'c8c8c8ff' },
        { 'name', 'bone', 'attachment', 'color' }),
      ordered({ name = 'leg_front', bone = 'leg_front', attachment = 'leg' }, { 'name', 'bone', 'attachment' }),
      ordered({ name = 'body', bone = 'torso', attachment = 'body' }, { 'name', 'bone', 'attachment' }),
      ordered({ name = 'head', bone = 'head', attachment = 'head' }, { 'name', 'bone', 'attachment' }),
      ordered({ name = 'gun', bone = 'hand', attachment = 'gun' }, { 'name', 'bone', 'attachment' }),
      ordered({ name = 'arm', bone = 'arm', attachment = 'arm' }, { 'name', 'bone', 'attachment' }),
    },
    skins = {
      ordered({
        name = 'default',
        attachments = {
          leg_back = { leg = region(3, 7, 0, -3.5 * P) },
          leg_front = { leg = region(3, 7, 0, -3.5 * P) },
          body = { body = region(8, 9, 0, 4.5 * P) },
          head = { head = region(8, 8, 0, 4 * P) },
          arm = { arm = region(3, 7, 0, -3 * P) },
        },
      }, { 'name', 'attachments' }),
      ordered({ name = 'boy', attachments = { gun = { gun = region(8, 4, 3 * P, 0) } } },
        { 'name', 'attachments' }),
    },
    animations = {
      idle = { bones = {
        torso = { translate = keys({ { 0, x = 0, y = 0 }, { 0.5, x = 0, y = -P / 2 }, { 1, x = 0, y = 0 } }) },
        arm = { rotate = keys({ { 0, value = 0 }, { 0.5, value = 4 }, { 1, value = 0 } }) },
      } },
      run = { bones = {
        leg_front = { rotate = keys({ { 0, value = 35 }, { 0.2, value = -35 }, { 0.4, value = 35 } }) },
        leg_back = { rotate = keys({ { 0, value = -35 }, { 0.2, value = 35 }, { 0.4, value = -35 } }) },
        arm = { rotate = keys({ { 0, value = -25 }, { 0.2, value = 25 }, { 0.4, value = -25 } }) },
        torso = { translate = keys({ { 0, x = 0, y = 0 }, { 0.1, x = 0, y = P / 2 }, { 0.2, x = 0, y = 0 },
                                     { 0.3, x = 0, y = P / 2 }, { 0.4, x = 0, y = 0 } }) },
      } },
      dash = { bones = {
        torso = { rotate = keys({ { 0, value = -14 }, { 0.3, value = -18 }, { 0.6, value = -14 } }) },
        leg_front = { rotate = keys({ { 0, value = 50 } }) },
        leg_back = { rotate = keys({ { 0, value = -45 } }) },
        arm = { rotate = keys({ { 0, value = 80 } }) },
        hand = { rotate = keys({ { 0, value = -66 } }) },
      } },
    },
  }
  return json_value(ordered(skeleton, { 'bones', 'slots', 'skins', 'animations' })) .. '\n'
end

-- ---------------------------------------------------------------------------------------------
-- The UI pictures.

local function stick_base()
  local img = new_image(40, 40)
  disc(img, 20, 20, 19.5, rgb(255, 255, 255, 70))
  disc(img, 20, 20, 16, rgb(20, 30, 50, 90))
  return img
end

local function stick_knob()
  local img = new_image(20, 20)
  disc(img, 10, 10, 9.5, rgb(240, 240, 255, 220))
  disc(img, 10, 10, 6, rgb(200, 210, 240, 230))
  return img
end

local ICONS = {
  potion = function(img)
    rect(img, 3, 1, 2, 2, rgb(200, 200, 210))
    disc(img, 4, 5, 3, rgb(220, 40, 60))
    set(img, 3, 4, rgb(255, 160, 170))
  end,
  sword = function(img)
    for i = 0, 5 do set(img, 1 + i, 6 - i, rgb(210, 214, 226)) end
    rect(img, 1, 5, 3, 1, rgb(200, 160, 40))
    set(img, 1, 7, rgb(120, 70, 30))
  end,
  shield = function(img)
    rect(img, 1, 1, 6, 4, rgb(150, 96, 40))
    rect(img, 2, 5, 4, 1, rgb(150, 96, 40))
    rect(img, 3, 6, 2, 1, rgb(150, 96, 40))
    rect(img, 3, 1, 2, 5, rgb(230, 190, 60))
  end,
  gem = function(img)
    rect(img, 2, 2, 4, 1, rgb(120, 240, 250))
    rect(img, 1, 3, 6, 1, rgb(60, 200, 230))
    rect(img, 2, 4, 4, 1, rgb(40, 160, 210))
    rect(img, 3, 5, 2, 1, rgb(30, 120, 190))
  end,
}

local function banner()
  -- The news picture the resource server offers with release 2: 96 x 32.
  local img = new_image(96, 32, rgb(52, 28, 86))
  rect(img, 0, 0, 96, 2, rgb(236, 190, 64))
  rect(img, 0, 30, 96, 2, rgb(236, 190, 64))
  rect(img, 0, 0, 2, 32, rgb(236, 190, 64))
  rect(img, 94, 0, 2, 32, rgb(236, 190, 64))
  for k = 0, 5 do
    local x = 8 + k * 15
    disc(img, x, 8 + (k % 2) * 14, 1.5, rgb(255, 250, 200))
  end
  text(img, 10, 7, 'NEWS!', rgb(255, 224, 96), 2)
  text(img, 58, 20, 'R2', rgb(120, 230, 255), 2)
  return img
end

-- ---------------------------------------------------------------------------------------------
-- Sound: 8-bit mono WAV at 11025 Hz.

local RATE = 11025

local function wav(samples)
  local bytes = {}
  for i = 1, #samples do
    local v = math.max(-1, math.min(1, samples[i]))
    bytes[i] = string.char(math.floor(128 + v * 127 + 0.5))
  end
  local data = table.concat(bytes)
  return 'RIFF' .. string.pack('<I4', 36 + #data) .. 'WAVE' ..
      'fmt ' .. string.pack('<I4I2I2I4I4I2I2', 16, 1, 1, RATE, RATE, 1, 8) ..
      'data' .. string.pack('<I4', #data) .. data
end

local function note_hz(semitones_from_a4)
  return 440 * 2 ^ (semitones_from_a4 / 12)
end

local function theme()
  -- Eight bars of a little tune over a bass line; it loops.
  local melody = { 3, 7, 10, 7, 12, 10, 7, 5, 3, 7, 10, 14, 12, 10, 7, 10 }
  local bass = { -21, -21, -16, -16, -18, -18, -14, -14 }
  local step = 0.2
  local out = {}
  local total = math.floor(#melody * step * RATE)
  for i = 0, total - 1 do
    local t = i / RATE
    local k = math.floor(t / step)
    local in_note = t - k * step
    local env = math.min(1, in_note * 60) * math.max(0, 1 - in_note / step * 0.85)
    local m = note_hz(melody[k + 1])
    local lead = (((t * m) % 1) < 0.5 and 1 or -1) * 0.22 * env
    local b = note_hz(bass[k // 2 + 1])
    local low = (2 * math.abs(2 * ((t * b) % 1) - 1) - 1) * 0.3
    out[#out + 1] = lead + low
  end
  return out
end

local function whoosh()
  -- The dash: filtered noise rising and fading, 0.3 s.
  local out, y = {}, 0
  local n = math.floor(0.3 * RATE)
  for i = 0, n - 1 do
    local t = i / n
    local noise = rand(2001) / 1000 - 1
    local k = 0.08 + 0.5 * t
    y = y + (noise - y) * k
    out[#out + 1] = y * 0.9 * math.sin(math.pi * t)
  end
  return out
end

local function chime()
  -- The equipment change: two rising tones, 0.3 s.
  local out = {}
  local n = math.floor(0.3 * RATE)
  for i = 0, n - 1 do
    local t = i / RATE
    local hz = t < 0.12 and note_hz(15) or note_hz(22)
    local local_t = t < 0.12 and t or t - 0.12
    out[#out + 1] = math.sin(2 * math.pi * hz * t) * 0.6 * math.exp(-local_t * 14)
  end
  return out
end

-- ---------------------------------------------------------------------------------------------
-- The map grid: 64 x 14 cells of half a unit (32 x 7 units), row 0 at the top; flag 1 blocks.
-- Two rows of ground, walls at both ends, and floating stone blocks the bat flies around.

local MAP_W, MAP_H = 64, 14

local function map_grid()
  local cells = {}
  for n = 0, MAP_H - 1 do
    for m = 0, MAP_W - 1 do
      local blocked = n >= MAP_H - 2 or m == 0 or m == MAP_W - 1
      cells[n * MAP_W + m + 1] = blocked and 1 or 0
    end
  end
  local blocks = {
    { 10, 6, 5, 1 }, { 16, 3, 1, 6 }, { 24, 7, 6, 1 }, { 33, 2, 1, 7 }, { 38, 5, 6, 1 },
    { 47, 4, 1, 6 }, { 52, 8, 5, 1 },
  }
  for _, b in ipairs(blocks) do
    for n = b[2], b[2] + b[4] - 1 do
      for m = b[1], b[1] + b[3] - 1 do cells[n * MAP_W + m + 1] = 1 end
    end
  end
  local bytes = { string.pack('<i2i2', MAP_W, MAP_H) }
  for i = 1, #cells do bytes[#bytes + 1] = string.char(cells[i]) end
  return table.concat(bytes)
end

-- ---------------------------------------------------------------------------------------------

local content = root .. '/content/'
local served = root .. '/served/'

write_png(content .. 'Game/World/sky.png', background())
write_png(content .. 'Game/World/grass.png', foreground())
write_png(content .. 'Game/World/ground.png', ground_tile())
write_png(content .. 'Game/World/stone.png', stone_tile())
write_png(content .. 'Game/World/bat.png', bat())
write_png(content .. 'Game/Hero/hero.png', hero_page())
write_file(content .. 'Game/Hero/hero.atlas.json', hero_atlas())
write_file(content .. 'Game/Hero/hero.skeleton.json', hero_skeleton())
write_png(content .. 'Game/Hero/blaster.png', blaster())
write_png(content .. 'Game/UI/stick_base.png', stick_base())
write_png(content .. 'Game/UI/stick_knob.png', stick_knob())
for _, name in ipairs({ 'potion', 'sword', 'shield', 'gem' }) do
  local img = new_image(8, 8)
  ICONS[name](img)
  write_png(content .. 'Game/UI/' .. name .. '.png', img)
end
write_file(content .. 'Game/Audio/theme.wav', wav(theme()))
write_file(content .. 'Game/Audio/dash.wav', wav(whoosh()))
write_file(content .. 'Game/Audio/equip.wav', wav(chime()))
write_file(content .. 'MapAttr/demo.bytes', map_grid())
write_png(served .. 'web/banner.png', banner())
