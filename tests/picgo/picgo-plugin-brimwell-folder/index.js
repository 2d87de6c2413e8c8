// A PicGo uploader that stores pictures in a local folder instead of a picture host. Like most
// hosts it picks its own file names (the MD5 of the content).
//
// Configuration (picBed["brimwell-folder"]): `folder`, where the pictures go, `url`, the link
// prefix under which whoever runs PicGo serves that folder, and optionally `delay`, the
// milliseconds each upload takes, like a slow host.
const crypto = require('crypto')
const fs = require('fs')
const path = require('path')

const uploaderId = 'brimwell-folder'

function pictureBytes (img) {
  if (img.buffer) return img.buffer
  return Buffer.from(img.base64Image, 'base64')
}

async function handle (ctx) {
  const config = ctx.getConfig(`picBed.${uploaderId}`)
  if (!config || !config.folder || !config.url) {
    throw new Error('brimwell-folder: folder and url are not configured')
  }
  if (config.delay) {
    await new Promise((resolve) => setTimeout(resolve, config.delay))
  }
  fs.mkdirSync(config.folder, { recursive: true })
  for (const img of ctx.output) {
    const bytes = pictureBytes(img)
    const name = crypto.createHash('md5').update(bytes).digest('hex') + (img.extname || '')
    fs.writeFileSync(path.join(config.folder, name), bytes)
    img.imgUrl = `${config.url.replace(/\/+$/, '')}/${name}`
    delete img.buffer
    delete img.base64Image
  }
  return ctx
}

module.exports = (ctx) => ({
  uploader: uploaderId,
  register () {
    ctx.helper.uploader.register(uploaderId, { name: 'Local folder', handle })
  }
})
